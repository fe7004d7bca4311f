// The main shell: the state the sale screen and the back office share, the live queries
// that feed them, the user's access, the sync cadence (run by the core between
// `iniciarCadencia` and `detenerCadencia`: a pass at once, the light pass and the realtime
// channel every 5 s, the lots every 2 minutes) and the sign-out.
import { useEffect, useMemo, useState } from 'preact/hooks';

import { enHost, enviar, on } from '../puente/cliente';
import { AvisoFallos } from './AvisoFallos';
import { accesoInicial, etiquetaSeccion, leerAcceso, seccionPermitida, type Acceso } from './acceso';
import { BarraLateral } from './BarraLateral';
import { Shell, type ContextoShell } from './contextoShell';
import { Confirmar } from './Dialogo';
import { DialogoPinEntrada } from './DialogoPinEntrada';
import { EstadoSincronizacion, type CajaActual } from './EstadoSincronizacion';
import { estadoSyncInicial, leerConteo, leerEstadoSync, lineaUsuario, textoError, type EstadoSync } from './estadoSync';
import { pantallas } from './secciones';
import { useConsulta } from './useConsulta';
import { EstadoVentaShell } from '../pos/estadoVenta';
import { useTeclaMayoreo } from '../pos/teclaMayoreo';

interface ConfigVista {
  nombre?: string;
  logo_url?: string;
}

interface Props {
  // The user asks to sign in again (the session ended); the gate shows the sign-in screen.
  onEntrar: () => void;
}

export function Principal({ onEntrar }: Props) {
  const [ventanaEnLinea, setVentanaEnLinea] = useState(typeof navigator.onLine === 'boolean' ? navigator.onLine : true);
  const [config, setConfig] = useState<ConfigVista>({});
  const [seccion, setSeccion] = useState('inicio');
  const [sync, setSync] = useState<EstadoSync>(estadoSyncInicial);
  const [sincronizando, setSincronizando] = useState(false);
  const [version, setVersion] = useState('');
  const [dialogoPin, setDialogoPin] = useState(false);
  const [confirmarSalida, setConfirmarSalida] = useState(false);
  const [acceso, setAcceso] = useState<Acceso>(accesoInicial);
  const [usuarioId, setUsuarioId] = useState<string | null>(null);
  // What failed of what the user (or this screen for them) asked the core, until dismissed.
  const [aviso, setAviso] = useState<string | null>(null);
  const avisar = (que: string) => (e: unknown) => setAviso(`${que}: ${textoError(e)}`);
  useTeclaMayoreo(avisar('No se pudo aplicar el mayoreo'));

  // The shell's live queries, and the device's boxes and former business's rows. The
  // catalogue, its stock and the customers the sale screen works on stay in the core; the
  // shell shows only how many products there are.
  const ventas = useConsulta('ventasConteo');
  const productos = useConsulta('productosConteo');
  const ventasSinSubir = useConsulta('ventasPendientesConteo');
  const registrosSinSubir = useConsulta('pendientesConteo');
  const rechazadas = useConsulta('rechazados');
  // The user's own profile row: access is asked again when it arrives or changes.
  const perfil = useConsulta('perfilPropio');
  const cajasLocales = useConsulta('cajasLocales');
  const cajaSesiones = useConsulta('cajaSesiones');
  const cajasPorSubir = useConsulta('cajasPorSubir');
  // The current cash session and whether it is this user's, from the core's cash summary.
  const [resumenCaja] = useConsulta('resumenCaja');
  const otroNegocio = useConsulta('pendientesOtroNegocio');

  // Configuration once per mount; version once.
  useEffect(() => {
    let vivo = true;
    let nombreLeido: string | undefined;
    const leerConfig = (siCambiaElNegocio: boolean) =>
      enviar('leerConfig')
        .then((c) => {
          if (!vivo || !c) return;
          if (siCambiaElNegocio && c.nombre === nombreLeido) return;
          nombreLeido = c.nombre;
          setConfig(c);
        })
        .catch((e) => vivo && avisar('No se pudo leer la configuración del negocio')(e));
    void leerConfig(false);
    // The configuration stays as read for the whole visit, except when the stored one is
    // another business's (the device signed in to another account): its name and rules
    // must not stay on screen.
    const quitarAlmacen = on('almacen', (d) => {
      if ((d as { clave?: unknown } | null)?.clave === 'murendal-local:config') void leerConfig(true);
    });
    // Inside the program the host answers; in browser mode the core knows the same version.
    // Without an answer the version line shows "—", as for a host that has none.
    enviar(enHost ? 'plugin:app|version' : 'version')
      .then((v) => setVersion(typeof v === 'string' ? v : ''))
      .catch(() => setVersion(''));
    return () => {
      vivo = false;
      quitarAlmacen();
    };
  }, []);

  useEffect(() => {
    let vivo = true;
    const quitarEstado = on('estadoSync', (d) => {
      const e = leerEstadoSync(d);
      if (e) setSync(e);
    });
    // The window's own reports; the core's status says whether the backend answered.
    const quitarPase = on('sync', (d) => {
      const estado = (d as { estado?: unknown } | null)?.estado;
      if (estado === 'hecho' || estado === 'ocupado') setVentanaEnLinea(true);
    });
    const quitarVivo = on('vivo', () => setVentanaEnLinea(true));
    enviar('estadoSync')
      .then((d) => {
        const e = leerEstadoSync(d);
        if (vivo && e) setSync(e);
      })
      .catch((e) => vivo && avisar('No se pudo leer el estado de la sincronización')(e));
    // The core runs the pass at mount and the cadence; it stops them when this page goes.
    enviar('iniciarCadencia').catch((e) => vivo && avisar('No se pudo empezar a sincronizar')(e));
    const conectado = () => setVentanaEnLinea(true);
    const desconectado = () => setVentanaEnLinea(false);
    window.addEventListener('online', conectado);
    window.addEventListener('offline', desconectado);
    return () => {
      vivo = false;
      quitarEstado();
      quitarPase();
      quitarVivo();
      // The core also stops it when this page's connection closes, so a lost reply is harmless.
      void enviar('detenerCadencia').catch(() => undefined);
      window.removeEventListener('online', conectado);
      window.removeEventListener('offline', desconectado);
    };
  }, []);

  // Who is signed in, again whenever the boxes, the sessions or the session's state change.
  useEffect(() => {
    let vivo = true;
    enviar('usuarioActual')
      .then((u) => vivo && setUsuarioId(typeof u === 'string' ? u : null))
      .catch((e) => vivo && avisar('No se pudo saber quién está conectado')(e));
    return () => {
      vivo = false;
    };
  }, [cajasLocales, cajaSesiones, sync.estado]);

  // Access comes from the core, again whenever the profiles, the user or the configuration change.
  useEffect(() => {
    let vivo = true;
    enviar('accesoShell')
      .then((d) => {
        const a = leerAcceso(d);
        if (vivo && a) setAcceso(a);
      })
      .catch((e) => vivo && avisar('No se pudo leer el acceso del usuario')(e));
    return () => {
      vivo = false;
    };
  }, [perfil, usuarioId, config, sync.estado]);

  // Access fallback: a refused section is replaced at once, however it was reached.
  useEffect(() => {
    const permitida = seccionPermitida(seccion, acceso);
    if (permitida !== seccion) setSeccion(permitida);
  }, [seccion, acceso]);

  // The pass's own outcome shows in the status box (the core publishes it); only a failure
  // to ask at all is told here.
  const sincronizar = async (forzar = false) => {
    setSincronizando(true);
    try {
      const r = await enviar('sincronizarTodo', { forzar });
      if (r?.estado === 'hecho') setVentanaEnLinea(true);
    } catch (e) {
      avisar('No se pudo sincronizar')(e);
    } finally {
      setSincronizando(false);
    }
  };

  const negocio = config.nombre?.trim() ? config.nombre : 'Mi negocio';
  const caja: CajaActual | null = resumenCaja?.caja ? { id: resumenCaja.caja.id, esMia: resumenCaja.esMia } : null;
  const ventasPorSubir = leerConteo(ventasSinSubir);
  const registrosPorSubir = leerConteo(registrosSinSubir);
  const porSubir = ventasPorSubir === null || registrosPorSubir === null ? null : ventasPorSubir + registrosPorSubir;
  // Connected means the window is online and the backend answered the last pass.
  const enLinea = ventanaEnLinea && sync.conectado;
  // The button covers every sync pass, the core's at mount included, not the light passes.
  const syncVista = useMemo(() => ({ ...sync, sincronizando: sync.sincronizando || sincronizando }), [sync, sincronizando]);

  const visible = seccionPermitida(seccion, acceso);
  const usuarioNombre = perfil[0]?.nombre?.trim() ?? '';
  const contexto = useMemo<ContextoShell>(
    () => ({ acceso, usuarioId, usuarioNombre, enLinea, irA: setSeccion }),
    [acceso, usuarioId, usuarioNombre, enLinea],
  );

  return (
    <Shell.Provider value={contexto}>
      <EstadoVentaShell enVenta={visible === 'venta'}>
      {visible === 'venta' ? (
        <div class="pantalla-venta">
          <AvisoFallos />
          <Seccion clave="venta" titulo="Vender (POS)" />
        </div>
      ) : (
        <div class="disposicion">
          <BarraLateral
            negocio={negocio}
            acceso={acceso}
            seccion={visible}
            estado={lineaUsuario(sync, ventanaEnLinea, porSubir)}
            onIr={setSeccion}
            onCerrarSesion={() => setConfirmarSalida(true)}
          >
            <EstadoSincronizacion
              enLinea={ventanaEnLinea}
              porSubir={porSubir}
              otroNegocio={otroNegocio.length}
              sync={syncVista}
              version={version}
              productos={leerConteo(productos) ?? 0}
              ventas={leerConteo(ventas)}
              rechazadas={rechazadas}
              cajasPorSubir={cajasPorSubir}
              caja={caja}
              aviso={aviso}
              onCerrarAviso={() => setAviso(null)}
              onSincronizar={() => void sincronizar(true)}
              onReintentar={() => {
                setAviso(null);
                enviar('reintentarAhora')
                  .then(() => sincronizar(true))
                  .catch(avisar('No se pudo reintentar'));
              }}
              onReasignar={(id) => {
                setAviso(null);
                enviar('reasignarVentasRechazadas', { cajaId: id }).catch(avisar('No se pudieron pasar las ventas a la caja'));
              }}
              onForzarCierre={(id) => {
                setAviso(null);
                enviar('forzarCierre', { id }).catch(avisar('No se pudo subir el cierre'));
              }}
              onEntrar={onEntrar}
              onClave={() => setDialogoPin(true)}
            />
          </BarraLateral>
          <main class="contenido">
            <AvisoFallos />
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
          onAceptar={() => {
            setAviso(null);
            enviar('cerrarSesion').catch(avisar('No se pudo cerrar la sesión'));
          }}
          onClose={() => setConfirmarSalida(false)}
        />
      )}
      </EstadoVentaShell>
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

