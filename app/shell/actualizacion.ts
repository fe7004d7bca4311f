// The silent self-update inside the program: a check at start and every 10 minutes; an
// update found installs at once, unless a sale or a cash dialog is open, in which case it
// waits for them to close. Outside the program nothing is ever checked.
import { enHost, enviar } from '../puente/cliente';

export const cadaComprobacionMs = 600_000;
const esperaRetenidaMs = 2_000;

let retenciones = 0;

/**
 * Holds any install back while a checkout or a cash dialog is open; returns the release.
 * An update must never end the program in the middle of a sale.
 */
export function retenerActualizacion(): () => void {
  retenciones++;
  let soltada = false;
  return () => {
    if (!soltada) retenciones--;
    soltada = true;
  };
}

const pausa = (ms: number) => new Promise((r) => setTimeout(r, ms));

/**
 * One check. `alInstalar` is called with the version text just before the install starts;
 * `vigente` tells whether the caller still wants the result. Failures are swallowed and
 * reported as false.
 */
export async function comprobarEInstalar(alInstalar: (version: string) => void, vigente: () => boolean): Promise<boolean> {
  if (!enHost) return false;
  try {
    const hay = await enviar('plugin:updater|check');
    if (!hay || !vigente()) return false;
    while (retenciones > 0) {
      await pausa(esperaRetenidaMs);
      if (!vigente()) return false;
    }
    alInstalar(hay.version ?? '');
    await enviar('plugin:updater|download_and_install', { rid: hay.rid });
    await enviar('plugin:process|restart');
    return true;
  } catch {
    return false;
  }
}
