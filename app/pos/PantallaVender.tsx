// The sale screen: the header, the clock, the product search (or the product grid of the
// visual look) and the cart. Everything priced comes from the core's cart record; the screen
// sends the cashier's intents and keeps only what is typed and which dialog is open.
import {
  Barcode,
  FileText,
  House,
  ListChecks,
  Minus,
  Monitor,
  Package,
  Plus,
  Printer,
  Receipt,
  ScanBarcode,
  Search,
  Trash2,
  User,
  Wallet,
  X,
} from 'lucide-preact';
import { useContext, useEffect, useRef, useState } from 'preact/hooks';

import { AvisoImpresion } from '../output/AvisoImpresion';
import { DialogoWhatsApp } from '../output/DialogoWhatsApp';
import type { TicketVenta } from '../output/registros';
import { reimprimirUltimo, tieneAviso } from '../output/impresion';
import { abrirPantallaCliente } from '../output/pantallaCliente';
import { useImpresion } from '../output/useImpresion';
import { DialogoAbrirCaja, type ConfigCaja } from '../caja/DialogoAbrirCaja';
import { DialogoCaja } from '../caja/DialogoCaja';
import { enviar, on } from '../puente/cliente';
import { fmt } from '../rules/formato';
import { AvisoDialogo, Confirmar } from '../shell/Dialogo';
import { prensaFueraDeCampo } from '../shell/foco';
import { textoError } from '../shell/estadoSync';
import { Shell } from '../shell/secciones';
import { useConsulta, useEvento } from '../shell/useConsulta';
import { BarraCaja } from './BarraCaja';
import { DialogoCantidad, DialogoMontoLibre, DialogoOpciones, DialogoPeso } from './DialogosVenta';
import { BannerCotizacion, DialogoCotizaciones, DialogoGuardarCotizacion, cotizacionEnlazada } from './DialogosCotizacion';
import { DialogoVentasDelDia } from './DialogoVentasDelDia';
import {
  accionTecla,
  carritoVacio,
  etiquetaManual,
  iniciales,
  leerRegistro,
  ofreceMayoreo,
  pistaMayoreo,
  textoCantidad,
  textoPeso,
  textoReloj,
  textoSabores,
  type Intento,
  type LineaVista,
} from './vender';
import { useCobro } from './useCobro';
import './vender.css';

type DialogoAbierto =
  | { tipo: 'opciones'; productoId: string; nombre: string }
  | { tipo: 'cantidad'; lineaId: string; nombre: string; texto: string }
  | { tipo: 'peso'; productoId: string; nombre: string; texto: string }
  | { tipo: 'libre' }
  | { tipo: 'vaciar' }
  | { tipo: 'abrirCaja' }
  | { tipo: 'caja'; modo: 'mov' | 'cierre' }
  | { tipo: 'guardarCotizacion' }
  | { tipo: 'cotizaciones' }
  | { tipo: 'reemplazarCotizacion'; id: string }
  | { tipo: 'ventasDia' }
  | { tipo: 'whatsapp'; ticket?: TicketVenta; texto?: string; titulo?: string; telefono: string };

export interface Hallado {
  id: string;
  nombre: string;
  precio_venta: string | number | null;
  codigo_barras: string | null;
  stock: number;
}
export interface Tarjeta {
  id: string;
  nombre: string;
  fotoUrl: string | null;
  sabores: number;
  enCarrito: number;
  activa: boolean;
  desde: boolean;
  precio: number;
  refTexto: string | null;
}

export function PantallaVender() {
  const shell = useContext(Shell);
  const crudo = useEvento('carrito', null, () => enviar('carritoActual'));
  const carrito = leerRegistro(crudo) ?? carritoVacio;
  const { visual, mayoreoAuto, pais } = carrito.funciones;
  const clientes = useConsulta('clientesActivos');
  // The cash summary: whether a session is open, and whose.
  const [resumenCaja] = useConsulta('resumenCaja');
  const caja = resumenCaja?.caja ?? null;

  const [negocio, setNegocio] = useState('Mi negocio');
  const [config, setConfig] = useState<ConfigCaja>({});
  const impresion = useImpresion();
  const [ahora, setAhora] = useState(() => new Date());
  const [codigo, setCodigo] = useState('');
  const [busqueda, setBusqueda] = useState('');
  const [hallados, setHallados] = useState<Hallado[]>([]);
  const [tarjetas, setTarjetas] = useState<Tarjeta[]>([]);
  const [rut, setRut] = useState('');
  const [precioManual, setPrecioManual] = useState<{ lineaId: string; texto: string } | null>(null);
  const [mensaje, setMensaje] = useState<string | null>(null);
  const [dialogo, setDialogo] = useState<DialogoAbierto | null>(null);
  const campoCodigo = useRef<HTMLInputElement>(null);
  const campoBusqueda = useRef<HTMLInputElement>(null);
  const relojMensaje = useRef<ReturnType<typeof setTimeout>>();

  // One message at a time, for its own time; a new one replaces the one shown.
  const avisar = (texto: string, ms = 2500) => {
    clearTimeout(relojMensaje.current);
    setMensaje(texto);
    relojMensaje.current = setTimeout(() => setMensaje(null), ms);
  };
  useEffect(() => () => clearTimeout(relojMensaje.current), []);

  // The business name (again when the stored configuration changes), the open cash session
  // and the clock of the strip.
  useEffect(() => {
    let vivo = true;
    const leerNombre = () =>
      enviar('leerConfig')
        .then((c) => {
          if (!vivo) return;
          setNegocio(c?.nombre?.trim() ? c.nombre : 'Mi negocio');
          if (c) setConfig(c as ConfigCaja);
        })
        .catch((e) => vivo && avisar(`No se pudo leer la configuración del negocio: ${textoError(e)}`, 4000));
    void leerNombre();
    const quitar = on('almacen', (d) => {
      if ((d as { clave?: unknown } | null)?.clave === 'murendal-local:config') void leerNombre();
    });
    const reloj = setInterval(() => setAhora(new Date()), 1000);
    return () => {
      vivo = false;
      quitar();
      clearInterval(reloj);
    };
  }, []);

  // The charge: the core's gate, the checkout, the answer (see useCobro).
  const cobro = useCobro({
    avisar,
    abrirCaja: () => setDialogo({ tipo: 'abrirCaja' }),
    impresion,
    carritoVacio: carrito.lineas.length === 0,
    pais,
    enLinea: shell?.enLinea ?? true,
    atendio: resumenCaja?.esMia && resumenCaja.caja ? resumenCaja.duenoNombre : null,
  });
  const abrirCobro = () => cobro.abrir();

  const intento: Intento = (cmd, ...args) =>
    enviar(cmd, ...args)
      .then((r) => {
        if (r.mensaje) avisar(r.mensaje, r.ms ?? 2500);
        if (r.abrir === 'opciones' && r.producto) setDialogo({ tipo: 'opciones', productoId: r.producto.id, nombre: r.producto.nombre });
        if (r.abrir === 'peso' && r.producto)
          setDialogo({ tipo: 'peso', productoId: r.producto.id, nombre: r.producto.nombre, texto: r.texto ?? '' });
        if (r.abrir === 'cobro') abrirCobro();
        return r;
      })
      .catch((e) => {
        avisar(textoError(e), 3500);
        return null;
      });

  // Quotes: the core saves, loads and voids; the screen asks first and shows the answer.
  const cotizacion = cotizacionEnlazada(crudo);
  // "Cobrar" on a quote loads it, then opens the checkout once the loaded cart is on screen.
  const cobrarCargada = useRef<string | null>(null);
  const cargarCotizacion = (id: string, reemplazar: boolean) => {
    cobrarCargada.current = id;
    void intento('cargarCotizacion', { id, reemplazar }).then((r) => {
      if (r) setDialogo(null);
      else cobrarCargada.current = null;
    });
  };
  useEffect(() => {
    if (!cobrarCargada.current || cotizacion?.id !== cobrarCargada.current || carrito.lineas.length === 0 || !resumenCaja)
      return;
    cobrarCargada.current = null;
    abrirCobro();
  }, [crudo, resumenCaja]);
  const guardarCotizacion = async (datos: { nombre: string; telefono: string; nota: string }) => {
    try {
      const r = await enviar('guardarCotizacionActual', datos);
      avisar(r.mensaje);
      setDialogo({ tipo: 'whatsapp', texto: r.texto, titulo: r.titulo, telefono: r.telefono });
      return null;
    } catch (e) {
      return textoError(e);
    }
  };

  // The name search over the core's catalogue, on every change of the text.
  useEffect(() => {
    if (!busqueda.trim()) {
      setHallados([]);
      return;
    }
    let vivo = true;
    enviar('buscarProductos', { texto: busqueda, limite: 60 })
      .then((h) => vivo && setHallados(Array.isArray(h) ? h : []))
      .catch((e) => vivo && avisar(`No se pudo buscar: ${textoError(e)}`, 3500));
    return () => {
      vivo = false;
    };
  }, [busqueda]);

  // The grid follows the cart record, which the core pushes again on every catalogue change.
  useEffect(() => {
    if (!visual) return;
    let vivo = true;
    enviar('tarjetasVenta')
      .then((t) => vivo && setTarjetas(Array.isArray(t) ? t : []))
      .catch((e) => vivo && avisar(`No se pudieron leer los productos: ${textoError(e)}`, 3500));
    return () => {
      vivo = false;
    };
  }, [visual, crudo]);

  // The code field takes the focus when it appears (at first, and when a session opens) and
  // gets it back after every pick and every closed dialog, so the next scan always lands.
  const alCodigo = () => {
    if (!visual) campoCodigo.current?.focus();
  };
  useEffect(alCodigo, [visual, caja?.id]);
  const hayDialogo = dialogo !== null || cobro.abierto;
  const habiaDialogo = useRef(false);
  useEffect(() => {
    if (habiaDialogo.current && !hayDialogo) alCodigo();
    habiaDialogo.current = hayDialogo;
  }, [hayDialogo]);
  // The keyboard of the screen; the latest state through a ref so the listener stays one.
  const actual = useRef({ carrito, codigo, hayDialogo, abrirCobro, intento, resumenCaja });
  actual.current = { carrito, codigo, hayDialogo, abrirCobro, intento, resumenCaja };
  useEffect(() => {
    const tecla = (e: KeyboardEvent) => {
      const a = actual.current;
      const el = document.activeElement;
      const foco =
        el === campoCodigo.current
          ? 'codigo'
          : el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement
            ? 'campo'
            : 'otro';
      const accion = accionTecla({
        key: e.key,
        code: e.code,
        foco,
        textoCodigo: a.codigo,
        hayLineaActiva: a.carrito.lineaActiva !== null,
        hayDialogo: a.hayDialogo,
      });
      if (!accion) return;
      e.preventDefault();
      if (accion === 'cobrar') a.abrirCobro();
      else if (accion === 'buscar') campoBusqueda.current?.focus();
      else if (accion === 'sumar' || accion === 'restar')
        void a.intento('sumarCantidad', { lineaId: a.carrito.lineaActiva ?? '', delta: accion === 'sumar' ? 1 : -1 });
      else if (accion === 'caja' && a.resumenCaja)
        setDialogo(a.resumenCaja.caja ? { tipo: 'caja', modo: 'mov' } : { tipo: 'abrirCaja' });
    };
    window.addEventListener('keydown', tecla);
    return () => window.removeEventListener('keydown', tecla);
  }, []);

  const escanear = () =>
    void intento('escanearCodigo', { texto: codigo }).then((r) => {
      if (r?.listo) setCodigo('');
    });

  const confirmarPrecio = () => {
    if (!precioManual) return;
    void intento('aplicarDescuento', { lineaId: precioManual.lineaId, texto: precioManual.texto }).then((r) => {
      if (!r?.listo) return;
      setPrecioManual(null);
      alCodigo();
    });
  };
  const cancelarPrecio = () => {
    setPrecioManual(null);
    alCodigo();
  };

  const abrirCantidad = (l: LineaVista) => {
    if (l.porPeso && l.productoId)
      setDialogo({ tipo: 'peso', productoId: l.productoId, nombre: l.nombre, texto: textoPeso(l.cantidad) });
    else setDialogo({ tipo: 'cantidad', lineaId: l.id, nombre: l.nombre, texto: String(l.cantidad) });
  };

  const vacio = carrito.lineas.length === 0;
  const esChile = pais === 'CL';

  const pantalla = (
    <div
      class={`vender${visual ? ' vender-visual' : ''}`}
      // A press on anything but a field leaves the focus in the code field (or wherever the
      // cashier is typing), so a scan after a tap still lands and a card never holds it. The
      // dialogs keep their own rule.
      onMouseDown={(e) => {
        if (prensaFueraDeCampo(e) && !(e.target as Element).closest('.fondo-modal')) e.preventDefault();
      }}
    >
      <header class="cabecera-vender">
        <button type="button" class="inicio-vender" onClick={() => shell?.irA('inicio')}>
          <House size={16} /> Inicio
        </button>
        <span class="marca-vender">
          <span class="marca-m">M</span> Murendal
        </span>
        <strong class="negocio-vender">{negocio}</strong>
        {caja && <span class="caja-abierta-vender">● Caja abierta</span>}
        <span class="usuario-vender">
          <span class="insignia-vender">{iniciales(negocio)}</span>
          <span>
            <strong>{negocio}</strong>
            <small class={shell?.enLinea ? 'en-linea' : 'sin-conexion'}>{shell?.enLinea ? 'en línea' : 'sin conexión'}</small>
          </span>
        </span>
      </header>
      {!(caja && resumenCaja?.multiMoneda) && <div class="reloj-vender">{textoReloj(ahora)}</div>}
      {resumenCaja && (
        <BarraCaja
          resumen={resumenCaja}
          ahora={ahora}
          onCaja={(modo) => setDialogo({ tipo: 'caja', modo })}
          onAbrir={() => setDialogo({ tipo: 'abrirCaja' })}
        />
      )}

      {/* No session: the opening form stands in for the sale area, which replaces it as soon
          as the session is open (the summary says so), with the cart as it was. */}
      {resumenCaja && !caja && (
        <div class="apertura-vender">
          {/* Drawn again once the stored configuration is read, so the day's rates start filled. */}
          <DialogoAbrirCaja
            key={Object.keys(config).length > 0 ? 'con-config' : 'sin-config'}
            multiMoneda={resumenCaja.multiMoneda}
            config={config}
            onConfig={setConfig}
            onClose={() => {}}
            enLinea
          />
          {mensaje && !hayDialogo && (
            <p class="mensaje-venta aviso aviso-atencion" role="status">
              {mensaje}
            </p>
          )}
        </div>
      )}
      {caja && (
      <div class="area-vender">
        <section class="columna-productos">
          <div class="botones-venta">
            <button
              type="button"
              class="boton boton-secundario"
              title="Abrir la pantalla para el cliente (segundo monitor)"
              onClick={() => void abrirPantallaCliente()}
            >
              <Monitor size={16} /> Pantalla cliente
            </button>
            <button type="button" class="boton boton-secundario" onClick={() => setDialogo({ tipo: 'ventasDia' })}>
              <Receipt size={16} /> Ventas del día
            </button>
            <button
              type="button"
              class="boton boton-secundario"
              disabled={impresion.imprimiendo}
              onClick={() =>
                void impresion.imprimir(reimprimirUltimo).then((r) => {
                  if (tieneAviso(r)) avisar(r.aviso, 3500);
                })
              }
            >
              <Printer size={16} /> Reimprimir
            </button>
          </div>
          <AvisoImpresion estado={impresion} />
          {visual ? (
            <div class="grilla-productos">
              {tarjetas.map((t) => (
                <button
                  key={t.id}
                  type="button"
                  tabIndex={-1}
                  class={`tarjeta-producto${t.activa ? ' activa' : ''}${t.enCarrito > 0 ? ' en-carrito' : ''}`}
                  onClick={() => void intento('agregarProducto', { id: t.id })}
                >
                  <span class="foto-tarjeta">
                    {t.fotoUrl ? <img src={t.fotoUrl} alt="" loading="lazy" /> : <span class="emoji-tarjeta">🍨</span>}
                    {t.sabores > 0 && <span class="sabores-tarjeta">{textoSabores(t.sabores)}</span>}
                    {t.enCarrito > 0 && <span class="cantidad-tarjeta">{fmt(t.enCarrito)}</span>}
                  </span>
                  <span class="nombre-tarjeta">{t.nombre}</span>
                  <strong class="precio-tarjeta">{t.desde ? `Desde ${fmt(t.precio)}` : fmt(t.precio)}</strong>
                  {t.refTexto && <small class="ref-tarjeta">{t.refTexto}</small>}
                </button>
              ))}
            </div>
          ) : (
            <form
              class="fila-codigo"
              onSubmit={(e) => {
                e.preventDefault();
                escanear();
              }}
            >
              <label class="campo-codigo">
                <Barcode size={22} aria-hidden="true" />
                <input
                  ref={campoCodigo}
                  type="text"
                  autoComplete="off"
                  spellcheck={false}
                  placeholder="Escanea o escribe el código…"
                  aria-label="Código"
                  value={codigo}
                  onInput={(e) => setCodigo(e.currentTarget.value)}
                />
                <span class="etiqueta-enter">Enter · agregar</span>
              </label>
              {/* The scanner types into the field by itself; this button only says so. */}
              <button type="button" class="boton-lector" title="Usa el lector de código" aria-label="Usa el lector de código">
                <ScanBarcode size={22} />
              </button>
            </form>
          )}

          <div class="busqueda-vender">
            <label class="buscador-venta">
              <Search size={18} aria-hidden="true" />
              <input
                ref={campoBusqueda}
                type="search"
                autoComplete="off"
                placeholder={visual ? '… o busca por nombre del producto' : '… o busca por nombre o código'}
                aria-label="Buscar producto"
                value={busqueda}
                onInput={(e) => setBusqueda(e.currentTarget.value)}
                onKeyDown={(e) => e.key === 'Enter' && e.preventDefault()}
              />
            </label>
            {busqueda.trim() !== '' && (
              <div class="resultados-busqueda">
                {hallados.length === 0 ? (
                  <p class="sin-resultados">Sin resultados para “{busqueda}”.</p>
                ) : (
                  hallados.map((h) => (
                    <button
                      key={h.id}
                      type="button"
                      class="fila-hallado"
                      onClick={() => {
                        setBusqueda('');
                        alCodigo();
                        void intento('agregarProducto', { id: h.id });
                      }}
                    >
                      <span>
                        <strong>{h.nombre}</strong>
                        <small>{h.stock > 0 ? `${fmt(h.stock)} en stock` : (h.codigo_barras ?? '')}</small>
                      </span>
                      <span class="precio-hallado">{fmt(Number(h.precio_venta) || 0)}</span>
                    </button>
                  ))
                )}
              </div>
            )}
          </div>

          {!visual && (
            <div class="atajos">
              <h3>Atajos</h3>
              <dl>
                <dt><kbd>Enter</kbd></dt>
                <dd>Agregar el código escaneado</dd>
                <dt><kbd>F2</kbd></dt>
                <dd>Cobrar (o Enter con el campo vacío)</dd>
                {!mayoreoAuto && (
                  <>
                    <dt><kbd>F4</kbd></dt>
                    <dd>Mayoreo a todo el ticket</dd>
                  </>
                )}
                <dt><kbd>F7</kbd></dt>
                <dd>Caja</dd>
                <dt><kbd>F10</kbd></dt>
                <dd>Buscar producto</dd>
                <dt><kbd>+ −</kbd></dt>
                <dd>Sumar / restar a la última línea</dd>
              </dl>
            </div>
          )}
        </section>

        <aside class="panel-carrito">
          <div class="cabeza-carrito">
            <h2>
              Venta actual {!vacio && <span class="unidades">{fmt(carrito.unidades)} u.</span>}
            </h2>
            <button type="button" class="boton-texto vaciar" disabled={vacio} onClick={() => setDialogo({ tipo: 'vaciar' })}>
              <Trash2 size={15} /> Vaciar
            </button>
          </div>
          <div class="chips-carrito">
            <button type="button" class="chip" onClick={() => campoBusqueda.current?.focus()}>
              <kbd>F10</kbd> <Search size={14} /> Buscar
            </button>
            <button type="button" class="chip" onClick={() => setDialogo({ tipo: 'caja', modo: 'mov' })}>
              <kbd>F7</kbd> <Wallet size={14} /> Caja
            </button>
            <button type="button" class="chip" onClick={() => setDialogo({ tipo: 'libre' })}>
              <Plus size={14} /> Monto libre
            </button>
            <button type="button" class="chip" disabled={vacio} onClick={() => setDialogo({ tipo: 'guardarCotizacion' })}>
              <FileText size={14} /> Guardar cotización
            </button>
            <button type="button" class="chip" onClick={() => setDialogo({ tipo: 'cotizaciones' })}>
              <ListChecks size={14} /> Cotizaciones
            </button>
          </div>
          {cotizacion && <BannerCotizacion cotizacion={cotizacion} onSoltar={() => void intento('soltarCotizacion')} />}

          <div class="lineas-carrito">
            {vacio ? (
              <div class="carrito-vacio">
                <p>{visual ? 'Toca un producto para empezar.' : 'Escanea un producto para empezar.'}</p>
                {cobro.botonOferta}
              </div>
            ) : (
              carrito.lineas.map((l) => {
                const controles = (
                  <div class="precio-controles">
                    {l.manual ? (
                      <>
                        <span class="etiqueta-manual">{etiquetaManual(l)}</span>
                        <button type="button" class="enlace" onClick={() => void intento('quitarDescuento', { lineaId: l.id })}>
                          quitar
                        </button>
                      </>
                    ) : (
                      <>
                        {ofreceMayoreo(l, mayoreoAuto) && (
                          <button type="button" class="enlace" onClick={() => void intento('elegirMayoreoLinea', { lineaId: l.id })}>
                            🏷 Mayoreo {fmt(l.precioMayoreo ?? 0)}
                          </button>
                        )}
                        {precioManual?.lineaId === l.id ? (
                          <CampoPrecio
                            texto={precioManual.texto}
                            onTexto={(texto) => setPrecioManual({ lineaId: l.id, texto })}
                            onConfirmar={confirmarPrecio}
                            onCancelar={cancelarPrecio}
                          />
                        ) : (
                          !l.libre && (
                            <button type="button" class="enlace" onClick={() => setPrecioManual({ lineaId: l.id, texto: '' })}>
                              ✎ Descuento
                            </button>
                          )
                        )}
                      </>
                    )}
                  </div>
                );
                // Two bands, so the column holds several rows at 1024×700: the name (with the
                // price links in the visual look's narrow column) and the remove button; then
                // the small line (with the links in the classic look), the unit price, the
                // quantity and the line total.
                return (
                  <div
                    key={l.id}
                    class={`fila-linea${l.id === carrito.lineaActiva ? ' activa' : ''}`}
                    data-linea={l.id}
                    onClick={() => void intento('activarLinea', { lineaId: l.id })}
                  >
                    <span class="foto-linea">{l.fotoUrl ? <img src={l.fotoUrl} alt="" /> : <Package size={18} />}</span>
                    <div class="cabeza-linea">
                      <strong class="nombre-linea">{l.nombre}</strong>
                      {visual && controles}
                      <button
                        type="button"
                        class="quitar-linea"
                        title="Quitar"
                        aria-label="Quitar"
                        onClick={(e) => {
                          e.stopPropagation();
                          void intento('quitarLinea', { lineaId: l.id });
                        }}
                      >
                        <X size={16} />
                      </button>
                    </div>
                    {l.sabores.length > 0 && (
                      <span class="sabores-linea">
                        {l.sabores.map((s) => (
                          <span key={s} class="chip-sabor">🍨 {s}</span>
                        ))}
                      </span>
                    )}
                    <div class="cuerpo-linea">
                      <div class="datos-linea">
                        <small class="codigo-linea">
                          {l.codigo || 'sin código'}
                          {!visual && l.stock !== null && l.stock > 0 && ` · ${fmt(l.stock)} en stock`}
                          {visual && ` · ${fmt(l.precioUnitario)} c/u`}
                          {visual && pistaMayoreo(l, mayoreoAuto) && (
                            <span class="pista-mayor"> · {pistaMayoreo(l, mayoreoAuto)}</span>
                          )}
                        </small>
                        {!visual && controles}
                      </div>
                      {!visual && (
                        <div class="columna-precio">
                          {(l.mayoreo || l.manual) && <s>{fmt(l.precioLista)}</s>}
                          <span>{fmt(l.precioUnitario)}</span>
                        </div>
                      )}
                      <div class="cantidad-linea" onClick={(e) => e.stopPropagation()}>
                        <div class="control-cantidad">
                          <button type="button" aria-label="Restar" onClick={() => void intento('sumarCantidad', { lineaId: l.id, delta: -1 })}>
                            <Minus size={14} />
                          </button>
                          <button type="button" class="valor-cantidad" title="Escribir la cantidad" onClick={() => abrirCantidad(l)}>
                            {textoCantidad(l)}
                            {l.porPeso && ' kg'}
                          </button>
                          <button type="button" aria-label="Sumar" onClick={() => void intento('sumarCantidad', { lineaId: l.id, delta: 1 })}>
                            <Plus size={14} />
                          </button>
                        </div>
                        {l.mayoreo && <small class="por-mayor">Por mayor</small>}
                      </div>
                      <strong class="total-linea">{fmt(l.total)}</strong>
                    </div>
                  </div>
                );
              })
            )}
          </div>

          <div class="pie-carrito">
            {!vacio && (
              <div class="cliente-carrito">
                {carrito.cliente ? (
                  <div class="cliente-elegido">
                    <User size={16} />
                    <span>
                      <span>
                        <strong>{carrito.cliente.nombre}</strong>
                        {carrito.cliente.rut && ` · ${carrito.cliente.rut}`}
                      </span>
                      <small>
                        {fmt(carrito.cliente.puntos)} pts · +{fmt(carrito.puntosGanados)}
                      </small>
                    </span>
                    <button type="button" class="enlace" onClick={() => void intento('elegirCliente', { id: null })}>
                      quitar
                    </button>
                  </div>
                ) : (
                  <div class="cliente-buscar">
                    <input
                      type="text"
                      autoComplete="off"
                      placeholder={esChile ? 'RUT del cliente (opcional)' : 'Cédula del cliente (opcional)'}
                      value={rut}
                      onInput={(e) => setRut(e.currentTarget.value)}
                      onKeyDown={(e) => {
                        if (e.key !== 'Enter') return;
                        e.preventDefault();
                        void intento('buscarClientePorRut', { texto: rut }).then((r) => {
                          if (!r?.listo) return;
                          setRut('');
                          alCodigo();
                        });
                      }}
                    />
                    <select
                      aria-label="Elegir cliente"
                      value=""
                      onChange={(e) => {
                        const id = e.currentTarget.value;
                        e.currentTarget.value = '';
                        if (!id) return;
                        alCodigo();
                        void intento('elegirCliente', { id });
                      }}
                    >
                      <option value="">Elegir…</option>
                      {clientes.map((c) => (
                        <option key={c.id} value={c.id}>
                          {c.nombre}
                        </option>
                      ))}
                    </select>
                  </div>
                )}
              </div>
            )}

            <dl class="totales">
              <div>
                <dt>Subtotal</dt>
                <dd>{fmt(carrito.subtotal)}</dd>
              </div>
              {carrito.descuento > 0 && (
                <div>
                  <dt>Descuento</dt>
                  <dd class="descuento">−{fmt(carrito.descuento)}</dd>
                </div>
              )}
              {pais !== 'VE' && (
                <div>
                  <dt>IVA incluido ({fmt(carrito.ivaPorcentaje)}%)</dt>
                  <dd>{fmt(carrito.iva)}</dd>
                </div>
              )}
            </dl>
            <div class="total-pagar">
              <span>Total a pagar</span>
              <strong>{fmt(carrito.total)}</strong>
            </div>
            {carrito.refTexto && <p class="ref-total">{carrito.refTexto}</p>}
            {mensaje && !hayDialogo && (
              <p class="mensaje-venta aviso aviso-atencion" role="status">
                {mensaje}
              </p>
            )}
            <button type="button" class="boton-cobrar" disabled={vacio} onClick={abrirCobro}>
              Cobrar {fmt(carrito.total)} <kbd>F2</kbd>
            </button>
          </div>
        </aside>
      </div>
      )}

      {cobro.dialogos}
      {dialogo?.tipo === 'opciones' && (
        <DialogoOpciones
          productoId={dialogo.productoId}
          nombre={dialogo.nombre}
          version={carrito.version}
          mayoreoAuto={mayoreoAuto}
          intento={intento}
          onClose={() => setDialogo(null)}
        />
      )}
      {dialogo?.tipo === 'cantidad' && (
        <DialogoCantidad
          lineaId={dialogo.lineaId}
          nombre={dialogo.nombre}
          texto={dialogo.texto}
          mayoreoAuto={mayoreoAuto}
          intento={intento}
          onClose={() => setDialogo(null)}
        />
      )}
      {dialogo?.tipo === 'peso' && (
        <DialogoPeso
          productoId={dialogo.productoId}
          nombre={dialogo.nombre}
          texto={dialogo.texto}
          intento={intento}
          onClose={() => setDialogo(null)}
        />
      )}
      {dialogo?.tipo === 'libre' && <DialogoMontoLibre intento={intento} onClose={() => setDialogo(null)} />}
      {dialogo?.tipo === 'abrirCaja' && resumenCaja && (
        <DialogoAbrirCaja
          multiMoneda={resumenCaja.multiMoneda}
          config={config}
          onConfig={setConfig}
          onClose={() => setDialogo(null)}
        />
      )}
      {dialogo?.tipo === 'caja' && resumenCaja && (
        <DialogoCaja info={resumenCaja} inicial={dialogo.modo} onClose={() => setDialogo(null)} />
      )}
      {dialogo?.tipo === 'guardarCotizacion' && (
        <DialogoGuardarCotizacion
          total={carrito.total}
          nombreInicial={cotizacion?.cliente_nombre ?? carrito.cliente?.nombre ?? ''}
          telefonoInicial={cotizacion?.cliente_telefono ?? carrito.cliente?.telefono ?? ''}
          notaInicial={cotizacion?.nota ?? ''}
          onGuardar={guardarCotizacion}
          onClose={() => setDialogo(null)}
        />
      )}
      {dialogo?.tipo === 'cotizaciones' && (
        <DialogoCotizaciones
          onCobrar={(c) =>
            vacio ? cargarCotizacion(c.id, false) : setDialogo({ tipo: 'reemplazarCotizacion', id: c.id })
          }
          onAnular={(c) =>
            enviar('anularCotizacion', { id: c.id }).then(
              () => null,
              (e) => textoError(e),
            )
          }
          onWhatsApp={(c) =>
            setDialogo({ tipo: 'whatsapp', texto: c.whatsapp, titulo: 'Enviar cotización por WhatsApp', telefono: c.cliente_telefono ?? '' })
          }
          onClose={() => setDialogo(null)}
        />
      )}
      {dialogo?.tipo === 'reemplazarCotizacion' && (
        <Confirmar
          titulo="Cotización"
          texto="Hay una venta en curso. ¿Reemplazarla por la cotización?"
          aceptar="Reemplazar"
          onAceptar={() => cargarCotizacion(dialogo.id, true)}
          onClose={() => setDialogo(null)}
        />
      )}
      {dialogo?.tipo === 'ventasDia' && (
        <DialogoVentasDelDia
          onClose={() => setDialogo(null)}
          onWhatsApp={(ticket) => setDialogo({ tipo: 'whatsapp', ticket, telefono: '' })}
        />
      )}
      {dialogo?.tipo === 'whatsapp' && (
        <DialogoWhatsApp
          ticket={dialogo.ticket}
          texto={dialogo.texto}
          titulo={dialogo.titulo}
          telefonoInicial={dialogo.telefono}
          pais={pais === 'VE' ? 'VE' : 'CL'}
          onClose={() => setDialogo(null)}
        />
      )}
      {dialogo?.tipo === 'vaciar' && (
        <Confirmar
          titulo="Vaciar"
          texto="¿Vaciar el ticket actual?"
          aceptar="Vaciar"
          onAceptar={() => void intento('vaciarCarrito')}
          onClose={() => setDialogo(null)}
        />
      )}
    </div>
  );
  // While a dialog is open the message line shows in it, never under its backdrop.
  return <AvisoDialogo.Provider value={mensaje}>{pantalla}</AvisoDialogo.Provider>;
}

// The manual price of one row: it takes the focus when it opens; Enter confirms, Escape cancels.
function CampoPrecio(props: { texto: string; onTexto: (t: string) => void; onConfirmar: () => void; onCancelar: () => void }) {
  const campo = useRef<HTMLInputElement>(null);
  useEffect(() => campo.current?.focus(), []);
  return (
    <span class="precio-manual">
      $
      <input
        ref={campo}
        type="text"
        inputMode="decimal"
        placeholder="precio"
        aria-label="Precio manual"
        value={props.texto}
        onInput={(e) => props.onTexto(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            props.onConfirmar();
          } else if (e.key === 'Escape') props.onCancelar();
        }}
      />
      <button type="button" class="enlace" onClick={props.onConfirmar}>
        ok
      </button>
      <button type="button" class="enlace" aria-label="Cancelar" onClick={props.onCancelar}>
        ✕
      </button>
    </span>
  );
}
