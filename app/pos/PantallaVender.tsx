// The sale screen: the header, the clock, the product search (or the product grid of the
// visual look) and the cart. Everything priced comes from the core's cart record; the screen
// sends the cashier's intents and keeps only what is typed and which dialog is open.
import {
  FileText,
  House,
  ListChecks,
  Monitor,
  Plus,
  Printer,
  Receipt,
  Search,
  Trash2,
  Wallet,
} from 'lucide-preact';
import { useContext, useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';

import { AvisoImpresion } from '../output/AvisoImpresion';
import { DialogoWhatsApp } from '../output/DialogoWhatsApp';
import type { TicketVenta } from '../output/registros';
import { reimprimirUltimo, tieneAviso } from '../output/impresion';
import { abrirPantallaCliente } from '../output/pantallaCliente';
import { DialogoAbrirCaja, type ConfigCaja } from '../caja/DialogoAbrirCaja';
import { DialogoCaja } from '../caja/DialogoCaja';
import { enviar, on } from '../puente/cliente';
import { fmt } from '../rules/formato';
import { AvisoDialogo, Confirmar, usePantallaDetras } from '../shell/Dialogo';
import { esCaracter, prensaFueraDeCampo } from '../shell/foco';
import { textoError } from '../shell/estadoSync';
import { Shell } from '../shell/contextoShell';
import { useConsulta } from '../shell/useConsulta';
import { AvisoCajaCerrada } from './AvisoCajaCerrada';
import { BarraCaja } from './BarraCaja';
import { BusquedaVenta, type Hallado } from './BusquedaVenta';
import { crearColaEscaneo } from './colaEscaneo';
import { DialogoCantidad, DialogoMontoLibre, DialogoOpciones, DialogoPeso } from './DialogosVenta';
import { BannerCotizacion, DialogoCotizaciones, DialogoGuardarCotizacion, cotizacionEnlazada } from './DialogosCotizacion';
import { DialogoVentasDelDia } from './DialogoVentasDelDia';
import { VentaShell, type TextosVenta } from './estadoVenta';
import { GrillaProductos, type Tarjeta } from './GrillaProductos';
import { LineaCarrito } from './LineaCarrito';
import { PieCarrito } from './PieCarrito';
import {
  accionTecla,
  carritoVacio,
  iniciales,
  leerRegistro,
  textoPeso,
  textoReloj,
  type Intento,
  type LineaVista,
} from './vender';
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

export function PantallaVender() {
  const shell = useContext(Shell);
  // The cart record, the typed texts, the message line, the print and the charge are the
  // shell's: they outlive a visit to another section.
  const venta = useContext(VentaShell)!;
  const { crudo, mensaje, aviso, avisar, retirar, impresion, cobro } = venta;
  const { codigo, busqueda, rut, precioManual } = venta.textos;
  const campoTexto = (campo: keyof Omit<TextosVenta, 'precioManual'>) => (valor: string) => venta.fijarTextos({ [campo]: valor });
  const setCodigo = campoTexto('codigo');
  const setBusqueda = campoTexto('busqueda');
  const setRut = campoTexto('rut');
  const setPrecioManual = (precioManual: TextosVenta['precioManual']) => venta.fijarTextos({ precioManual });
  const carrito = leerRegistro(crudo) ?? carritoVacio;
  const { visual, mayoreoAuto, pais } = carrito.funciones;
  const clientes = useConsulta('clientesActivos');
  // The cash summary: whether a session is open, and whose.
  const [resumenCaja] = useConsulta('resumenCaja');
  const caja = resumenCaja?.caja ?? null;

  const [negocio, setNegocio] = useState('Mi negocio');
  const [config, setConfig] = useState<ConfigCaja>({});
  const [ahora, setAhora] = useState(() => new Date());
  // Null until the core answers for the text shown (also when it was typed before a visit
  // to another section): no "Sin resultados" before the search has run.
  const [hallados, setHallados] = useState<Hallado[] | null>(null);
  const [tarjetas, setTarjetas] = useState<Tarjeta[]>([]);
  const [dialogo, setDialogoEstado] = useState<DialogoAbierto | null>(null);
  // The dialog set to show, at once (see sinDialogos).
  const dialogoYa = useRef<DialogoAbierto | null>(null);
  const setDialogo = (d: DialogoAbierto | null) => {
    dialogoYa.current = d;
    setDialogoEstado(d);
  };
  const campoCodigo = useRef<HTMLInputElement>(null);
  const campoBusqueda = useRef<HTMLInputElement>(null);
  const campoFondo = useRef<HTMLInputElement>(null);
  const [escaneos] = useState(crearColaEscaneo);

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

  // A scan (or a charge) typed while a dialog was opening or open acts once no dialog is left:
  // the dialog keeps the keys typed for it, and the cart does not change under it.
  const esperandoDialogo = useRef<(() => void)[]>([]);
  const montada = useRef(true);
  const hayDialogoYa = () => montada.current && (dialogoYa.current !== null || cobro.abiertoAhora());
  const sinDialogos = () =>
    hayDialogoYa() ? new Promise<void>((listo) => esperandoDialogo.current.push(listo)) : Promise.resolve();
  useEffect(() => {
    if (hayDialogoYa()) return;
    for (const listo of esperandoDialogo.current.splice(0)) listo();
  });
  // Leaving the screen lets them go: the cart is the core's, whatever is on screen.
  useEffect(
    () => () => {
      montada.current = false;
      for (const listo of esperandoDialogo.current.splice(0)) listo();
    },
    [],
  );

  // The charge: the core's gate, the checkout, the answer (see useCobro). It waits for the
  // scans already taken, so the checkout opens on the whole cart.
  const abrirCobro = () =>
    void escaneos.poner(async () => {
      await sinDialogos();
      await cobro.abrir(() => setDialogo({ tipo: 'abrirCaja' }));
    });

  // The message an intent left: once a later intent goes through without one of its own (a
  // valid weight after a refused one, a scan after an unknown code), it has been answered.
  const avisoDeIntento = useRef<string | null>(null);
  const intento: Intento = (cmd, ...args) =>
    enviar(cmd, ...args)
      .then((r) => {
        if (r.mensaje) {
          avisar(r.mensaje, r.ms ?? 2500);
          avisoDeIntento.current = r.mensaje;
        } else if ((r.cambio || r.listo) && avisoDeIntento.current) {
          retirar(avisoDeIntento.current);
          avisoDeIntento.current = null;
        }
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
      if (!r) {
        cobrarCargada.current = null;
        return;
      }
      setDialogo(null);
      // An expired quote's warning is for the checkout it opens.
      if (r.listo && r.mensaje) avisar(r.mensaje, r.ms ?? 2500, true);
    });
  };
  useEffect(() => {
    if (!cobrarCargada.current || cotizacion?.id !== cobrarCargada.current || carrito.lineas.length === 0 || !resumenCaja)
      return;
    cobrarCargada.current = null;
    abrirCobro();
  }, [crudo, resumenCaja]);
  const guardarCotizacion = async (datos: { nombre: string; telefono: string; nota: string }) => {
    const r = await enviar('guardarCotizacionActual', datos);
    avisar(r.mensaje);
    setDialogo({ tipo: 'whatsapp', texto: r.texto, titulo: r.titulo, telefono: r.telefono });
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

  // The field the cashier types into next takes the focus whenever it appears (on every visit
  // of the screen, and when a session opens) and gets it back after every pick and every closed
  // dialog, so the next scan or the fund typed always lands: the code field (classic look), or
  // the opening fund while no session is open.
  const enfocarEntrada = () => {
    if (resumenCaja && !caja) campoFondo.current?.focus();
    else if (!visual) campoCodigo.current?.focus();
  };
  // Before the field is painted, so no key typed as soon as it shows is lost.
  useLayoutEffect(enfocarEntrada, [visual, caja?.id, Boolean(resumenCaja)]);
  const hayDialogo = dialogo !== null || cobro.abierto;
  const habiaDialogo = useRef(false);
  useEffect(() => {
    if (habiaDialogo.current && !hayDialogo) enfocarEntrada();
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

  // Enter in the code field takes the code as it stands and empties the field at once, so a
  // code typed while the answer is on its way is kept whole; the scans go to the core in
  // order. An unknown code comes back into the field, selected, so the next scan replaces it
  // (unless something was typed or taken since).
  const escanear = () => {
    const campo = campoCodigo.current;
    const texto = campo?.value ?? codigo;
    if (campo) campo.value = '';
    setCodigo('');
    void escaneos
      .poner(async () => {
        await sinDialogos();
        return intento('escanearCodigo', { texto });
      })
      .then(({ valor: r, ultimo }) => {
        if (r?.listo || !texto.trim() || !ultimo || !campo || campo.value !== '') return;
        campo.value = texto;
        setCodigo(texto);
        campo.select();
      });
  };

  // A key for the code field while a dialog holds the focus: a scan typed at once after the
  // last one (before the dialog that one opened showed, or into the options picker, which
  // takes no characters) goes on in the code field, and its Enter takes it, to act once the
  // dialog is closed. True when the key was taken; the touch look has no code field.
  const teclaAlCodigo = (e: KeyboardEvent) => {
    const campo = campoCodigo.current;
    if (!campo) return false;
    if (esCaracter(e)) campo.value += e.key;
    else if (e.key === 'Backspace' && campo.value !== '') campo.value = campo.value.slice(0, -1);
    else if (e.key === 'Enter' && campo.value.trim() !== '') {
      escanear();
      return true;
    } else return false;
    setCodigo(campo.value);
    return true;
  };
  usePantallaDetras(teclaAlCodigo);

  const confirmarPrecio = () => {
    if (!precioManual) return;
    void intento('aplicarDescuento', { lineaId: precioManual.lineaId, texto: precioManual.texto }).then((r) => {
      if (!r?.listo) return;
      setPrecioManual(null);
      enfocarEntrada();
    });
  };
  const cancelarPrecio = () => {
    setPrecioManual(null);
    enfocarEntrada();
  };

  const abrirCantidad = (l: LineaVista) => {
    if (l.porPeso && l.productoId)
      setDialogo({ tipo: 'peso', productoId: l.productoId, nombre: l.nombre, texto: textoPeso(l.cantidad) });
    else setDialogo({ tipo: 'cantidad', lineaId: l.id, nombre: l.nombre, texto: String(l.cantidad) });
  };

  const vacio = carrito.lineas.length === 0;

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
      {resumenCaja && <AvisoCajaCerrada cajaId={caja?.id ?? null} esMia={resumenCaja.esMia} />}

      {/* No session: the opening form stands in for the sale area, which replaces it as soon
          as the session is open (the summary says so), with the cart as it was. */}
      {resumenCaja && !caja && (
        <div class="apertura-vender">
          <DialogoAbrirCaja
            multiMoneda={resumenCaja.multiMoneda}
            config={config}
            onConfig={setConfig}
            onClose={() => {}}
            enLinea
            refFondo={campoFondo}
          />
          {mensaje && (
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
            <button type="button" class="boton boton-secundario" onClick={() => setDialogo({ tipo: 'ventasDia' })}>
              <Receipt size={16} /> Ventas del día
            </button>
            <button
              type="button"
              class="boton boton-secundario"
              title="Abrir la pantalla para el cliente (segundo monitor)"
              onClick={() => void abrirPantallaCliente()}
            >
              <Monitor size={16} /> Pantalla cliente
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
          {visual && <GrillaProductos tarjetas={tarjetas} intento={intento} />}
          <BusquedaVenta
            visual={visual}
            codigo={codigo}
            onCodigo={setCodigo}
            onEscanear={escanear}
            campoCodigo={campoCodigo}
            busqueda={busqueda}
            onBusqueda={setBusqueda}
            campoBusqueda={campoBusqueda}
            hallados={hallados}
            intento={intento}
            alCodigo={enfocarEntrada}
          />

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
              carrito.lineas.map((l) => (
                <LineaCarrito
                  key={l.id}
                  linea={l}
                  activa={l.id === carrito.lineaActiva}
                  visual={visual}
                  mayoreoAuto={mayoreoAuto}
                  mayoreoDesde={carrito.mayoreoDesde}
                  intento={intento}
                  precioManual={precioManual?.lineaId === l.id ? precioManual.texto : null}
                  onPrecioManual={(texto) => setPrecioManual({ lineaId: l.id, texto })}
                  onConfirmarPrecio={confirmarPrecio}
                  onCancelarPrecio={cancelarPrecio}
                  onCantidad={abrirCantidad}
                />
              ))
            )}
          </div>

          <PieCarrito
            carrito={carrito}
            clientes={clientes}
            rut={rut}
            onRut={setRut}
            mensaje={mensaje}
            intento={intento}
            alCodigo={enfocarEntrada}
            onCobrar={abrirCobro}
          />
        </aside>
      </div>
      )}

      {dialogo?.tipo === 'opciones' && (
        <DialogoOpciones
          productoId={dialogo.productoId}
          nombre={dialogo.nombre}
          version={carrito.version}
          mayoreoAuto={mayoreoAuto}
          mayoreoDesde={carrito.mayoreoDesde}
          intento={intento}
          escaneoDetras={teclaAlCodigo}
          onClose={() => setDialogo(null)}
        />
      )}
      {dialogo?.tipo === 'cantidad' && (
        <DialogoCantidad
          lineaId={dialogo.lineaId}
          nombre={dialogo.nombre}
          texto={dialogo.texto}
          mayoreoAuto={mayoreoAuto}
          mayoreoDesde={carrito.mayoreoDesde}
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
          onAnular={(c) => enviar('anularCotizacion', { id: c.id })}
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
  // What is said while a dialog is open shows in it, never under its backdrop; what was said
  // before stays on the screen.
  return <AvisoDialogo.Provider value={aviso}>{pantalla}</AvisoDialogo.Provider>;
}
