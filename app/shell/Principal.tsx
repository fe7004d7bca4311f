// The main shell: the state the sale screen and the back office share, the live queries
// that feed them, the user's access, the sync cadence (run by the core between
// `iniciarCadencia` and `detenerCadencia`: a pass at once, the light pass and the realtime
// channel every 5 s, the lots every 2 minutes) and the sign-out.
import { House } from 'lucide-preact';
import { useEffect, useMemo, useState } from 'preact/hooks';

import { enHost, enviar, on } from '../puente/cliente';
import { accesoInicial, etiquetaSeccion, leerAcceso, seccionPermitida, type Acceso } from './acceso';
import { BarraLateral } from './BarraLateral';
import { Confirmar } from './Dialogo';
import { DialogoPinEntrada } from './DialogoPinEntrada';
import { EstadoSincronizacion, type CajaActual, type CajaPorSubir, type FilaRechazada } from './EstadoSincronizacion';
import { estadoSyncInicial, leerEstadoSync, type EstadoSync } from './estadoSync';
import { pantallas, Shell, type ContextoShell } from './secciones';
import { useConsulta } from './useConsulta';

interface Cuenta {
  n: number;
}
interface Perfil {
  id: string;
  rol: string | null;
  nombre: string | null;
}
interface ConfigVista {
  nombre?: string;
  logo_url?: string;
}
interface CajaLocal extends CajaPorSubir {
  apertura_at?: string;
  apertura_subida?: number | null;
  cierre_subido?: number | null;
}
interface CajaAbierta {
  id: string;
  cajero_id?: string | null;
}

// This device's boxes whose opening or close still has to upload, or that carry an error,
// newest opening first.
function cajasPorSubir(cajas: CajaLocal[]): CajaPorSubir[] {
  return cajas
    .filter((c) => (c.estado === 'cerrada' && c.cierre_subido !== 1) || c.apertura_subida !== 1 || !!c.error)
    .sort((a, b) => (b.apertura_at ?? '').localeCompare(a.apertura_at ?? ''));
}

const contar = (filas: Cuenta[]) => (filas.length > 0 && typeof filas[0].n === 'number' ? filas[0].n : 0);

export function Principal() {
  const [enLinea, setEnLinea] = useState(typeof navigator.onLine === 'boolean' ? navigator.onLine : true);
  const [config, setConfig] = useState<ConfigVista>({});
  const [seccion, setSeccion] = useState('inicio');
  const [sync, setSync] = useState<EstadoSync>(estadoSyncInicial);
  const [sincronizando, setSincronizando] = useState(false);
  const [version, setVersion] = useState('');
  const [ahora, setAhora] = useState(() => new Date());
  const [dialogoPin, setDialogoPin] = useState(false);
  const [confirmarSalida, setConfirmarSalida] = useState(false);
  const [acceso, setAcceso] = useState<Acceso>(accesoInicial);
  const [cajaAbierta, setCajaAbierta] = useState<CajaAbierta | null>(null);
  const [usuarioId, setUsuarioId] = useState<string | null>(null);

  // The nine live queries of the shell.
  const ventas = useConsulta<Cuenta>('ventasConteo');
  const productos = useConsulta<{ id: string; nombre: string }>('productosActivos');
  useConsulta('saboresActivos');
  const ventasSinSubir = useConsulta<Cuenta>('ventasPendientesConteo');
  const registrosSinSubir = useConsulta<Cuenta>('pendientesConteo');
  const rechazadas = useConsulta<FilaRechazada>('rechazados');
  useConsulta('clientesActivos');
  useConsulta('stockPorProducto');
  const perfiles = useConsulta<Perfil>('perfiles');
  const cajasLocales = useConsulta<CajaLocal>('cajasLocales');
  const cajaSesiones = useConsulta('cajaSesiones');

  // Configuration once per mount; version once; the clock every second.
  useEffect(() => {
    let vivo = true;
    let nombreLeido: string | undefined;
    const leerConfig = (siCambiaElNegocio: boolean) =>
      enviar<ConfigVista>('leerConfig')
        .then((c) => {
          if (!vivo || !c) return;
          if (siCambiaElNegocio && c.nombre === nombreLeido) return;
          nombreLeido = c.nombre;
          setConfig(c);
        })
        .catch(() => {});
    void leerConfig(false);
    // The configuration stays as read for the whole visit, except when the stored one is
    // another business's (the device signed in to another account): its name and rules
    // must not stay on screen.
    const quitarAlmacen = on('almacen', (d) => {
      if ((d as { clave?: unknown } | null)?.clave === 'murendal-local:config') void leerConfig(true);
    });
    // Inside the program the host answers; in browser mode the core knows the same version.
    enviar<string>(enHost ? 'plugin:app|version' : 'version')
      .then((v) => setVersion(typeof v === 'string' ? v : ''))
      .catch(() => {});
    const reloj = setInterval(() => setAhora(new Date()), 1000);
    return () => {
      vivo = false;
      quitarAlmacen();
      clearInterval(reloj);
    };
  }, []);

  useEffect(() => {
    const quitarEstado = on('estadoSync', (d) => {
      const e = leerEstadoSync(d);
      if (e) setSync(e);
    });
    // A completed pass or light pass (one that found another running counts), and every
    // stored realtime change, mean the backend answered.
    const quitarPase = on('sync', (d) => {
      const estado = (d as { estado?: unknown } | null)?.estado;
      if (estado === 'hecho' || estado === 'ocupado') setEnLinea(true);
    });
    const quitarVivo = on('vivo', () => setEnLinea(true));
    void Promise.all([enviar<number | null>('leerUltimaSync'), enviar<string | null>('errorSync')])
      .then(([ultimaSync, errorSync]) =>
        setSync((s) => leerEstadoSync({ ...s, ultimaSync, errorSync }) ?? s),
      )
      .catch(() => {});
    void enviar('iniciarCadencia').catch(() => {});
    const conectado = () => setEnLinea(true);
    const desconectado = () => setEnLinea(false);
    window.addEventListener('online', conectado);
    window.addEventListener('offline', desconectado);
    return () => {
      quitarEstado();
      quitarPase();
      quitarVivo();
      void enviar('detenerCadencia').catch(() => {});
      window.removeEventListener('online', conectado);
      window.removeEventListener('offline', desconectado);
    };
  }, []);

  // The open cash session and who is signed in, again whenever the boxes or sessions change.
  useEffect(() => {
    let vivo = true;
    enviar<CajaAbierta | null>('resolverCajaAbierta')
      .then((c) => vivo && setCajaAbierta(c && typeof c.id === 'string' ? c : null))
      .catch(() => {});
    enviar<string | null>('usuarioActual')
      .then((u) => vivo && setUsuarioId(typeof u === 'string' ? u : null))
      .catch(() => {});
    return () => {
      vivo = false;
    };
  }, [cajasLocales, cajaSesiones]);

  // Access comes from the core, again whenever the profiles, the user or the configuration change.
  useEffect(() => {
    let vivo = true;
    enviar('accesoShell')
      .then((d) => {
        const a = leerAcceso(d);
        if (vivo && a) setAcceso(a);
      })
      .catch(() => {});
    return () => {
      vivo = false;
    };
  }, [perfiles, usuarioId, config]);

  // Access fallback: a refused section is replaced at once, however it was reached.
  useEffect(() => {
    const permitida = seccionPermitida(seccion, acceso);
    if (permitida !== seccion) setSeccion(permitida);
  }, [seccion, acceso]);

  const sincronizar = async (forzar = false) => {
    setSincronizando(true);
    try {
      const r = await enviar<{ estado?: string }>('sincronizarTodo', { forzar });
      if (r?.estado === 'hecho' || r?.estado === 'ocupado') setEnLinea(true);
    } catch {
      // the sidebar shows the sync error the data layer recorded, if any
    } finally {
      setSincronizando(false);
    }
  };

  const negocio = config.nombre?.trim() ? config.nombre : 'Mi negocio';
  const porSubir = contar(ventasSinSubir) + contar(registrosSinSubir);
  // A session with no cashier counts as the user's, and so does any while the id is unknown.
  const caja: CajaActual | null = cajaAbierta
    ? { id: cajaAbierta.id, esMia: !cajaAbierta.cajero_id || !usuarioId || cajaAbierta.cajero_id === usuarioId }
    : null;
  // The button follows this shell's own passes, not the cadence's light passes every 5 s.
  const syncVista = useMemo(() => ({ ...sync, sincronizando }), [sync, sincronizando]);

  const visible = seccionPermitida(seccion, acceso);
  const contexto = useMemo<ContextoShell>(
    () => ({ acceso, usuarioId, enLinea, irA: setSeccion }),
    [acceso, usuarioId, enLinea],
  );

  return (
    <Shell.Provider value={contexto}>
      {visible === 'venta' ? (
        <div class="pantalla-venta">
          <header class="cabecera-venta">
            <button type="button" class="boton boton-secundario" onClick={() => setSeccion('inicio')}>
              <House size={16} /> Inicio
            </button>
            <strong>{negocio}</strong>
            <span class="reloj">
              {ahora.toLocaleDateString('es-CO', { weekday: 'long', day: 'numeric', month: 'long' })} ·{' '}
              {ahora.toLocaleTimeString('es-CO', { hour: '2-digit', minute: '2-digit' })}
            </span>
          </header>
          <Seccion clave="venta" titulo="Vender (POS)" />
        </div>
      ) : (
        <div class="disposicion">
          <BarraLateral
            negocio={negocio}
            acceso={acceso}
            seccion={visible}
            enLinea={enLinea}
            onIr={setSeccion}
            onCerrarSesion={() => setConfirmarSalida(true)}
          >
            <EstadoSincronizacion
              enLinea={enLinea}
              porSubir={porSubir}
              sync={syncVista}
              version={version}
              productos={productos.length}
              ventas={contar(ventas)}
              rechazadas={rechazadas}
              cajasPorSubir={cajasPorSubir(cajasLocales)}
              caja={caja}
              onSincronizar={() => void sincronizar(true)}
              onReintentar={() => {
                void enviar('reintentarAhora')
                  .catch(() => {})
                  .then(() => sincronizar(true));
              }}
              onReasignar={(id) => void enviar('reasignarVentasRechazadas', { cajaId: id }).catch(() => {})}
              onForzarCierre={(id) => void enviar('forzarCierre', { id }).catch(() => {})}
              onClave={() => setDialogoPin(true)}
            />
          </BarraLateral>
          <main class="contenido">
            <Seccion clave={visible} titulo={etiquetaSeccion(visible, acceso)} />
          </main>
        </div>
      )}
      {dialogoPin && <DialogoPinEntrada onClose={() => setDialogoPin(false)} />}
      {confirmarSalida && (
        <Confirmar
          titulo="Cerrar sesión"
          texto="¿Cerrar sesión? Para volver a entrar necesitarás internet una vez."
          aceptar="Cerrar sesión"
          onAceptar={() => void enviar('cerrarSesion').catch(() => {})}
          onClose={() => setConfirmarSalida(false)}
        />
      )}
    </Shell.Provider>
  );
}

// Each section's screen comes from its subsystem's table; until one is built the router
// shows the section's title.
function Seccion({ clave, titulo }: { clave: string; titulo: string }) {
  const Pantalla = pantallas[clave];
  if (Pantalla) return <Pantalla />;
  return (
    <section class="contenido-seccion" data-seccion={clave}>
      <h1>{titulo}</h1>
    </section>
  );
}

