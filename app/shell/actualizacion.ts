// The silent self-update inside the program: a check at start and every 10 minutes; an
// update found installs at once. Outside the program nothing is ever checked.
import { enHost, enviar } from '../puente/cliente';

export const cadaComprobacionMs = 600_000;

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
    alInstalar(hay.version ?? '');
    await enviar('plugin:updater|download_and_install', { rid: hay.rid });
    await enviar('plugin:process|restart');
    return true;
  } catch {
    return false;
  }
}
