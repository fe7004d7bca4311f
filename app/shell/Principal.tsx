// The main shell: the state the sale screen and the back office share, the live queries
// that feed them, the user's access, the sync cadence (run by the core between
// `shell.iniciar` and `shell.detener`) and the sign-out.
import { House } from 'lucide-preact';
import { useEffect, useMemo, useState } from 'preact/hooks';

import { enHost, enviar, on } from '../puente/cliente';
import { accesoInicial, etiquetaSeccion, leerAcceso, seccionPermitida, type Acceso } from './acceso';
import { BarraLateral } from './BarraLateral';
import { Confirmar } from './Dialogo';
import { DialogoPinEntrada } from './DialogoPinEntrada';
import { EstadoSincronizacion, type CajaActual, type CajaPorSubir, type FilaRechazada } from './EstadoSincronizacion';
import { estadoSyncInicial, leerEstadoSync, type EstadoSync } from './estadoSync';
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
interface ResumenCajaVista {
  caja: { id: string } | null;
  esMia: boolean;
  porSubir: CajaPorSubir[];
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
  const [resumen, setResumen] = useState<ResumenCajaVista | null>(null);

  // The nine live queries of the shell.
  const ventas = useConsulta<Cuenta>('shell.ventas');
  const productos = useConsulta<{ id: string; nombre: string }>('shell.productos');
  useConsulta('shell.sabores');
  const ventasSinSubir = useConsulta<Cuenta>('shell.ventasSinSubir');
  const registrosSinSubir = useConsulta<Cuenta>('shell.registrosSinSubir');
  const rechazadas = useConsulta<FilaRechazada>('shell.rechazadas');
  useConsulta('shell.clientes');
  useConsulta('shell.stock');
  const perfiles = useConsulta<Perfil>('shell.perfiles');

  // Configuration once per mount; version once; the clock every second.
  useEffect(() => {
    enviar<ConfigVista>('config.leer')
      .then((c) => setConfig(c ?? {}))
      .catch(() => {});
    if (enHost)
      enviar<string>('plugin:app|version')
        .then((v) => setVersion(typeof v === 'string' ? v : ''))
        .catch(() => {});
    const reloj = setInterval(() => setAhora(new Date()), 1000);
    return () => clearInterval(reloj);
  }, []);

  // The cadence lives in the core: a pass now, the light pass and the realtime channel
  // every 5 s, the lots every 2 minutes, until the shell unmounts.
  useEffect(() => {
    const marcar = (d: unknown) => {
      const e = leerEstadoSync(d);
      if (!e) return;
      setSync(e);
      if (e.enLinea) setEnLinea(true);
    };
    const quitarSync = on('sync', marcar);
    enviar('sync.estado').then(marcar).catch(() => {});
    void enviar('shell.iniciar').catch(() => {});
    const conectado = () => setEnLinea(true);
    const desconectado = () => setEnLinea(false);
    window.addEventListener('online', conectado);
    window.addEventListener('offline', desconectado);
    return () => {
      quitarSync();
      void enviar('shell.detener').catch(() => {});
      window.removeEventListener('online', conectado);
      window.removeEventListener('offline', desconectado);
    };
  }, []);

  // The cash summary, for the sidebar's unsent boxes and "Pasar a la caja actual".
  useEffect(
    () =>
      on('caja.resumen', (d) => {
        if (typeof d === 'object' && d !== null) setResumen(d as unknown as ResumenCajaVista);
      }),
    [],
  );

  // Access comes from the core, again whenever the profiles change.
  useEffect(() => {
    let vivo = true;
    enviar('shell.acceso')
      .then((d) => {
        const a = leerAcceso(d);
        if (vivo && a) setAcceso(a);
      })
      .catch(() => {});
    return () => {
      vivo = false;
    };
  }, [perfiles, resumen?.caja?.id]);

  // Access fallback: a refused section is replaced at once, however it was reached.
  useEffect(() => {
    const permitida = seccionPermitida(seccion, acceso);
    if (permitida !== seccion) setSeccion(permitida);
  }, [seccion, acceso]);

  const sincronizar = async (forzar = false) => {
    setSincronizando(true);
    try {
      await enviar('sincronizarTodo', { forzar });
      setEnLinea(true);
    } catch {
      // the sidebar shows the sync error the data layer recorded, if any
    } finally {
      setSincronizando(false);
    }
  };

  const negocio = config.nombre?.trim() ? config.nombre : 'Mi negocio';
  const porSubir = contar(ventasSinSubir) + contar(registrosSinSubir);
  const caja: CajaActual | null = resumen?.caja ? { id: resumen.caja.id, esMia: resumen.esMia } : null;
  const syncVista = useMemo(() => ({ ...sync, sincronizando: sync.sincronizando || sincronizando }), [sync, sincronizando]);

  const visible = seccionPermitida(seccion, acceso);

  return (
    <>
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
          <section class="contenido-seccion">
            <h1>Vender (POS)</h1>
          </section>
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
              cajasPorSubir={resumen?.porSubir ?? []}
              caja={caja}
              onSincronizar={() => void sincronizar(true)}
              onReintentar={() => {
                void enviar('reintentarAhora')
                  .catch(() => {})
                  .then(() => sincronizar(true));
              }}
              onReasignar={(id) => void enviar('reasignarVentasRechazadas', { sesionId: id }).catch(() => {})}
              onForzarCierre={(id) => void enviar('forzarCierre', { cajaId: id }).catch(() => {})}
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
          texto="¿Cerrar sesión? Para volver a entrar necesitarás internet una vez."
          aceptar="Cerrar sesión"
          onAceptar={() => void enviar('sesion.cerrar').catch(() => {})}
          onClose={() => setConfirmarSalida(false)}
        />
      )}
    </>
  );
}

// Each section's screen arrives with its own subsystem; until then the router shows its title.
function Seccion({ clave, titulo }: { clave: string; titulo: string }) {
  return (
    <section class="contenido-seccion" data-seccion={clave}>
      <h1>{titulo}</h1>
    </section>
  );
}

