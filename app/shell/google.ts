// The Google sign-in as the sign-in page runs it: the host's loopback receiver, the
// authorization address from the core (which keeps the PKCE verifier), the listener for
// the returned code armed before the system browser opens, and the exchange.
export const textosGoogle = {
  fuera: 'Entra con Google desde el programa instalado.',
  inicio: 'No se pudo iniciar con Google.',
  canje: 'No se pudo completar el inicio con Google.',
  abierto: 'Te abrimos Google en el navegador. Al terminar, vuelve a esta ventana.',
  noDisponible: 'Google no está disponible en este equipo.',
} as const;

// The bridge as the sign-in reaches it: the contract's names, so tests can stand in for it.
export interface PuenteGoogle {
  enHost: boolean;
  enviar(
    cmd: 'iniciar_oauth' | 'urlGoogle' | 'canjearGoogle' | 'cancelarGoogle' | 'abrir_navegador',
    args?: Record<string, unknown>,
  ): Promise<unknown>;
  on(evento: 'oauth-code', oyente: (datos: unknown) => void): () => void;
}

export interface AvisosGoogle {
  error: (texto: string) => void;
  info: (texto: string) => void;
  // true from the start until the code was exchanged, the attempt failed or was cancelled
  ocupado: (si: boolean) => void;
  // true while the browser is open and the code has not come back
  esperando: (si: boolean) => void;
}

/** Starts a sign-in; returns the function that cancels it while it waits for the code. */
export async function iniciarConGoogle(p: PuenteGoogle, a: AvisosGoogle): Promise<() => void> {
  let quitarOyente: (() => void) | null = null;
  let llego = false;
  const terminar = () => {
    quitarOyente?.();
    quitarOyente = null;
    a.esperando(false);
    a.ocupado(false);
  };
  const cancelar = () => {
    if (!quitarOyente) return;
    terminar();
    // Forgetting the verifier can only fail with the bridge gone; the core drops it at the next start.
    void p.enviar('cancelarGoogle').catch(() => undefined);
  };

  if (!p.enHost) {
    a.error(textosGoogle.fuera);
    return () => {};
  }
  a.ocupado(true);
  let puerto: unknown;
  try {
    puerto = await p.enviar('iniciar_oauth');
  } catch {
    terminar();
    a.error(textosGoogle.noDisponible);
    return () => {};
  }
  let url: unknown;
  try {
    url = await p.enviar('urlGoogle', { puerto });
  } catch {
    url = null;
  }
  if (typeof url !== 'string' || !url) {
    terminar();
    a.error(textosGoogle.inicio);
    return () => {};
  }
  try {
    quitarOyente = p.on('oauth-code', (codigo) => {
      llego = true;
      quitarOyente?.();
      quitarOyente = null;
      p.enviar('canjearGoogle', { codigo: typeof codigo === 'string' ? codigo : '' })
        .catch(() => a.error(textosGoogle.canje))
        .finally(terminar);
    });
    await p.enviar('abrir_navegador', { url });
  } catch {
    terminar();
    a.error(textosGoogle.noDisponible);
    return () => {};
  }
  // A redirect can come back before the browser call answers.
  if (!llego) {
    a.esperando(true);
    a.info(textosGoogle.abierto);
  }
  return cancelar;
}
