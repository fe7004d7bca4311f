// The root gate: which of five views fills the main window (update, wait, sign-in, PIN
// lock, main shell), and the background work that lives as long as the window: the
// self-update, the session watch and the light pass when the window wakes up.
import { useEffect, useState } from 'preact/hooks';

import { enviar, on } from '../puente/cliente';
import { cadaComprobacionMs, comprobarEInstalar } from './actualizacion';
import { Logo } from './Logo';
import { PantallaInicioSesion } from './PantallaInicioSesion';
import { PantallaPin } from './PantallaPin';
import { Principal } from './Principal';
import { PantallaArchivos, leerProblemas, type ProblemaArchivo } from './PantallaArchivos';
import { textoError } from './estadoSync';
import { vistaPuerta, type EstadoPuerta } from './puerta';
import { despertar, leerInformeSesion, leerSesion } from './sesion';

async function leerBool(cmd: 'equipoActivado' | 'equipoRequiereClave', siFalla: boolean): Promise<boolean> {
  try {
    return (await enviar(cmd)) === true;
  } catch {
    return siFalla;
  }
}

export function RaizApp() {
  const [estado, setEstado] = useState<EstadoPuerta>({
    sesion: 'pendiente',
    salio: false,
    reentrar: false,
    desbloqueado: null,
    activado: null,
    actualizacion: null,
    archivos: null,
    requiereClave: null,
  });
  const [problemas, setProblemas] = useState<ProblemaArchivo[]>([]);
  const cambiar = (parcial: Partial<EstadoPuerta>) => setEstado((e) => ({ ...e, ...parcial }));

  // The core holds the lock (decided at its start: a PIN set during this run locks from the
  // next one); unreadable counts as locked, the safe side. The damaged files are asked at
  // start, and again whenever the core finds damage later; without an answer the gate can't
  // know, so it says so on the same screen.
  useEffect(() => {
    enviar('bloqueoEntrada')
      .then((b) => cambiar({ desbloqueado: !b.activo }))
      .catch(() => cambiar({ desbloqueado: false }));
    const leerArchivos = () =>
      enviar('problemasEquipo')
        .then((lista) => {
          const p = leerProblemas(lista);
          setProblemas(p);
          cambiar({ archivos: p.some((x) => x.grave) ? 'grave' : p.length > 0 ? 'avisar' : 'bien' });
        })
        .catch((e: unknown) => {
          setProblemas([{ archivo: '', texto: textoError(e), grave: true }]);
          cambiar({ archivos: 'grave' });
        });
    void leerArchivos();
    return on('archivosDanados', () => void leerArchivos());
  }, []);

  // Session watch.
  useEffect(() => {
    let vivo = true;
    // Unreadable counts as signed in never and keys lost: the sign-in screen, the safe side.
    const releerActivado = () =>
      Promise.all([leerBool('equipoActivado', false), leerBool('equipoRequiereClave', true)]).then(
        ([activado, requiereClave]) => vivo && cambiar({ activado, requiereClave }),
      );
    const quitar = on('sesion', (datos) => {
      const d = leerInformeSesion(datos);
      if (!d) return;
      if (d.presente) cambiar({ sesion: 'presente', salio: false, reentrar: false });
      else if (d.evento === 'SIGNED_OUT') cambiar({ sesion: 'ausente', salio: true });
      else cambiar({ sesion: 'ausente' });
      void releerActivado();
    });
    void Promise.all([leerSesion(), releerActivado()]).then(([presente]) => {
      if (vivo) setEstado((e) => (e.sesion === 'pendiente' ? { ...e, sesion: presente ? 'presente' : 'ausente' } : e));
    });
    const alDespertar = () => despertar();
    const alVerse = () => {
      if (document.visibilityState === 'visible') despertar();
    };
    window.addEventListener('online', alDespertar);
    window.addEventListener('focus', alDespertar);
    document.addEventListener('visibilitychange', alVerse);
    return () => {
      vivo = false;
      quitar();
      window.removeEventListener('online', alDespertar);
      window.removeEventListener('focus', alDespertar);
      document.removeEventListener('visibilitychange', alVerse);
    };
  }, []);

  // Self-update, at mount and every 10 minutes.
  useEffect(() => {
    let vivo = true;
    let instalando = false;
    const comprobar = async () => {
      if (instalando) return;
      instalando = true;
      const ok = await comprobarEInstalar(
        (version) => vivo && cambiar({ actualizacion: version }),
        () => vivo,
      );
      instalando = false;
      if (!ok && vivo) cambiar({ actualizacion: null });
    };
    void comprobar();
    const reloj = setInterval(() => void comprobar(), cadaComprobacionMs);
    return () => {
      vivo = false;
      clearInterval(reloj);
    };
  }, []);

  switch (vistaPuerta(estado)) {
    case 'actualizando':
      return <PantallaActualizando version={estado.actualizacion ?? ''} />;
    case 'archivos':
      return <PantallaArchivos problemas={problemas} onSeguir={() => cambiar({ archivos: 'bien' })} />;
    case 'abriendo':
      return (
        <main class="pantalla-centrada">
          <p class="texto-suave texto-abriendo">Abriendo…</p>
        </main>
      );
    case 'inicioSesion':
      // Asked from the shell after the session ended: the way back keeps working offline.
      return (
        <PantallaInicioSesion
          onVolver={estado.reentrar && !estado.salio ? () => cambiar({ reentrar: false }) : undefined}
        />
      );
    case 'principal':
      return <Principal onEntrar={() => cambiar({ reentrar: true })} />;
    case 'pin':
      return <PantallaPin onOk={() => cambiar({ desbloqueado: true })} />;
  }
}

function PantallaActualizando({ version }: { version: string }) {
  return (
    <main class="pantalla-centrada pantalla-actualizando">
      <Logo size="lg" />
      <span class="girador" aria-hidden="true" />
      <h1>{'Actualizando Murendal' + (version ? ' a la ' + version : '') + '…'}</h1>
      <p class="texto-suave">No cierres el programa. Se reinicia solo en unos segundos.</p>
    </main>
  );
}
