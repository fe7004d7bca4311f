// The sale screen's small dialogs: options, typed quantity, weight and free amount. Each sends
// its intent to the core and closes when the core says it is done; the core's message goes to
// the message line of the cart, which the open dialog shows too. The forms leave checking to
// the core (noValidate): the browser's own bubbles would be in English and would refuse what
// the core rounds.
import { useEffect, useRef, useState } from 'preact/hooks';

import { enviar } from '../puente/cliente';
import { fmt } from '../rules/formato';
import { largos } from '../rules/vocabulario';
import { Dialogo } from '../shell/Dialogo';
import { textoError } from '../shell/estadoSync';
import { useListaResaltada } from '../shell/useListaResaltada';
import { contadorGrupo, type Intento } from './vender';


interface OpcionVista {
  indice: number;
  nombre: string;
  precio: number;
  objetivo: boolean;
  stock?: number;
  enTicket?: number;
  refTexto?: string;
}
export interface OpcionesVista {
  productoId: string;
  nombre: string;
  conProductos: boolean;
  opciones: OpcionVista[];
  unidadesGrupo: number;
}

export function DialogoOpciones(props: {
  productoId: string;
  nombre: string;
  version: number;
  mayoreoAuto: boolean;
  /** The units from which the wholesale price applies by itself (the cart's record). */
  mayoreoDesde: number;
  intento: Intento;
  /** Takes the characters typed here, and the Enter that ends them, as a scan for after the picker. */
  escaneoDetras?: (e: KeyboardEvent) => boolean;
  onClose: () => void;
}) {
  const { productoId, nombre, version, mayoreoAuto, mayoreoDesde, intento, escaneoDetras, onClose } = props;
  const [vista, setVista] = useState<OpcionesVista | null>(null);
  const [error, setError] = useState<string | null>(null);
  // Again after every change of the cart: the stock and "en el ticket" follow each tap.
  useEffect(() => {
    let vivo = true;
    enviar('opcionesVenta', { productoId })
      .then((v) => vivo && setVista(v))
      .catch((e) => vivo && setError(textoError(e)));
    return () => {
      vivo = false;
    };
  }, [productoId, version]);

  const elegir = (o: OpcionVista) =>
    void intento('elegirOpcion', { productoId, indice: o.indice }).then((r) => {
      if (r?.listo && !o.objetivo) onClose();
    });
  // It opens on the first option: Enter adds it, the arrows move. No digit picks an option: what
  // is typed here is a code scanned while the picker is open (or at once after the one that
  // opened it), which goes to the code field with its Enter and acts once the picker is closed;
  // the choice stays the cashier's.
  const opciones = vista?.opciones ?? [];
  const lista = useListaResaltada({ cantidad: opciones.length, alElegir: (i) => elegir(opciones[i]), inicial: 0 });
  // Until the options are read, Enter waits rather than closing the picker on nothing.
  const tecla = (e: KeyboardEvent) =>
    Boolean(escaneoDetras?.(e)) || lista.tecla(e) || (!vista && e.key === 'Enter');

  const contador = vista?.conProductos ? contadorGrupo(vista.unidadesGrupo, mayoreoAuto, mayoreoDesde) : null;
  return (
    <Dialogo titulo={vista?.nombre ?? nombre} clase="dialogo-venta" onClose={onClose} ancho={440} onTecla={tecla}>
      {error && <p class="error-venta">No se pudieron leer las opciones: {error}</p>}
      {vista && (
        <>
          <p class="texto-dialogo">
            {vista.conProductos ? (
              <>
                Toca el sabor: <strong>cada toque suma 1</strong>. Desde {fmt(mayoreoDesde)} paletas (surtidas o de un
                sabor), pasan solas al precio al mayor.
              </>
            ) : (
              'Elige la opción'
            )}
          </p>
          <div
            class="lista-opciones"
            ref={(el) => {
              lista.lista.current = el;
            }}
          >
            {vista.opciones.map((o, i) => (
              <button key={o.indice} type="button" {...lista.item(i, 'opcion-venta')}>
                <span class="opcion-nombre">
                  <strong>{o.nombre}</strong>
                  {o.objetivo && (
                    <small>
                      {(o.stock ?? 0) > 0 ? `Quedan ${fmt(o.stock ?? 0)}` : <span class="sin-stock">Sin stock</span>}
                      {(o.enTicket ?? 0) > 0 && <span class="en-ticket"> · {fmt(o.enTicket ?? 0)} en el ticket</span>}
                    </small>
                  )}
                </span>
                <span class="opcion-precio">
                  <strong>{fmt(o.precio)}</strong>
                  {o.refTexto && <small>{o.refTexto}</small>}
                </span>
              </button>
            ))}
          </div>
          {contador && <p class={`contador-grupo${contador.alMayor ? ' al-mayor' : ''}`}>{contador.texto}</p>}
        </>
      )}
      <div class="botones-dialogo">
        {/* Enter after a tap (no option highlighted any more) closes it. */}
        <button
          type="button"
          data-primario
          class={vista?.conProductos ? 'boton boton-primario' : 'boton boton-secundario'}
          onClick={onClose}
        >
          {vista?.conProductos ? 'Listo' : 'Cancelar'}
        </button>
      </div>
    </Dialogo>
  );
}

export function DialogoCantidad(props: {
  lineaId: string;
  nombre: string;
  texto: string;
  mayoreoAuto: boolean;
  mayoreoDesde: number;
  intento: Intento;
  onClose: () => void;
}) {
  const [texto, setTexto] = useState(props.texto);
  const campo = useRef<HTMLInputElement>(null);
  useEffect(() => {
    campo.current?.focus();
    campo.current?.select();
  }, []);
  return (
    <Dialogo titulo={props.nombre} clase="dialogo-venta" onClose={props.onClose} ancho={380}>
      <form
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void props.intento('fijarCantidad', { lineaId: props.lineaId, texto }).then((r) => r?.listo && props.onClose());
        }}
      >
        <label class="campo">
          <span>Cantidad</span>
          <input
            ref={campo}
            type="text"
            inputMode="numeric"
            value={texto}
            onInput={(e) => setTexto(e.currentTarget.value)}
          />
        </label>
        {props.mayoreoAuto && (
          <p class="texto-dialogo">Desde {fmt(props.mayoreoDesde)} unidades pasa solo a precio al mayor.</p>
        )}
        <div class="botones-dialogo">
          <button type="button" class="boton boton-secundario" onClick={props.onClose}>
            Cancelar
          </button>
          <button type="submit" class="boton boton-primario">
            Listo
          </button>
        </div>
      </form>
    </Dialogo>
  );
}

export interface PesoVista {
  nombre: string;
  precio: number;
  stock: number;
  total: number | null;
}

export function DialogoPeso(props: { productoId: string; nombre: string; texto: string; intento: Intento; onClose: () => void }) {
  const [texto, setTexto] = useState(props.texto);
  const [vista, setVista] = useState<PesoVista | null>(null);
  const [error, setError] = useState<string | null>(null);
  // The total is the core's, to the whole amount, as it will be charged.
  useEffect(() => {
    let vivo = true;
    enviar('vistaPeso', { productoId: props.productoId, texto })
      .then((v) => vivo && setVista(v))
      .catch((e) => vivo && setError(textoError(e)));
    return () => {
      vivo = false;
    };
  }, [props.productoId, texto]);
  return (
    <Dialogo titulo={vista?.nombre ?? props.nombre} clase="dialogo-venta" onClose={props.onClose} ancho={380}>
      <form
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void props.intento('confirmarPeso', { productoId: props.productoId, texto }).then((r) => r?.listo && props.onClose());
        }}
      >
        {vista && (
          <p class="texto-dialogo">
            {fmt(vista.precio)} el kg · {fmt(vista.stock)} kg en stock
          </p>
        )}
        {error && <p class="error-venta">{error}</p>}
        <label class="campo">
          <span>Peso (kg)</span>
          <input
            autoFocus
            type="text"
            inputMode="decimal"
            placeholder="0,750"
            value={texto}
            onInput={(e) => setTexto(e.currentTarget.value)}
          />
        </label>
        {vista?.total != null && (
          <p class="total-peso">
            Total: <strong>{fmt(vista.total)}</strong>
          </p>
        )}
        <div class="botones-dialogo">
          <button type="button" class="boton boton-secundario" onClick={props.onClose}>
            Cancelar
          </button>
          <button type="submit" class="boton boton-primario">
            Agregar
          </button>
        </div>
      </form>
    </Dialogo>
  );
}

export function DialogoMontoLibre(props: { intento: Intento; onClose: () => void }) {
  const [descripcion, setDescripcion] = useState('');
  const [precio, setPrecio] = useState('');
  return (
    <Dialogo titulo="Artículo varios" clase="dialogo-venta" onClose={props.onClose} ancho={380}>
      <form
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void props.intento('agregarMontoLibre', { descripcion, precio }).then((r) => r?.listo && props.onClose());
        }}
      >
        <p class="texto-dialogo">Un monto libre, sin producto del catálogo.</p>
        <label class="campo">
          <span>Descripción (opcional)</span>
          <input
            type="text"
            placeholder="Varios"
            value={descripcion}
            maxLength={largos.nombre}
            onInput={(e) => setDescripcion(e.currentTarget.value)}
          />
        </label>
        <label class="campo">
          <span>Precio</span>
          <input
            autoFocus
            type="text"
            inputMode="decimal"
            placeholder="0"
            value={precio}
            onInput={(e) => setPrecio(e.currentTarget.value)}
          />
        </label>
        <div class="botones-dialogo">
          <button type="button" class="boton boton-secundario" onClick={props.onClose}>
            Cancelar
          </button>
          <button type="submit" class="boton boton-primario">
            Agregar
          </button>
        </div>
      </form>
    </Dialogo>
  );
}
