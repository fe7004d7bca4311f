// The sign-in page: password, password-reset mail, and Google through the system browser
// and the program's loopback receiver. It only starts sessions; the gate reacts to them.
import { Eye, EyeOff, WifiOff, Receipt, Wallet } from 'lucide-preact';
import { useEffect, useRef, useState } from 'preact/hooks';

import { enHost, enviar, on } from '../puente/cliente';
import { textoError } from './fallos';
import { iniciarConGoogle } from './google';
import { Logo } from './Logo';
import { useEnvio } from './useEnvio';

const textos = {
  credenciales: 'Correo o contraseña incorrectos.',
  sinArroba: 'Escribe tu correo arriba y vuelve a tocar el enlace.',
  correoFallido: 'No se pudo enviar el correo.',
  correoEnviado: 'Te enviamos un correo para restablecer tu contraseña.',
} as const;

interface Props {
  // Shown when the shell sent the user here: back to work without signing in.
  onVolver?: () => void;
}

export function PantallaInicioSesion({ onVolver }: Props = {}) {
  const [email, setEmail] = useState('');
  const [clave, setClave] = useState('');
  const [verClave, setVerClave] = useState(false);
  const { ocupado: enviando, error, correr, setError } = useEnvio();
  const [info, setInfo] = useState<string | null>(null);
  // A Google sign-in is busy from its start until its code comes back or it is cancelled.
  const [conGoogleEnCurso, setConGoogleEnCurso] = useState(false);
  const ocupado = enviando || conGoogleEnCurso;
  const [esperandoGoogle, setEsperandoGoogle] = useState(false);
  // Cancels a Google sign-in that waits for its code (also when the page leaves).
  const cancelarGoogle = useRef<() => void>(() => {});

  useEffect(() => () => cancelarGoogle.current(), []);

  const entrar = (e: Event) => {
    e.preventDefault();
    if (conGoogleEnCurso) return;
    // The core tells a refused password from a backend it could not reach; a refusal without
    // words is the password's.
    void correr(() =>
      enviar('entrarConClave', { email: email.trim(), clave }).catch((e: unknown) => {
        throw new Error(textoError(e, textos.credenciales));
      }),
    );
  };

  const restablecer = (e: Event) => {
    e.preventDefault();
    if (ocupado) return;
    setError('');
    setInfo(null);
    if (!email.includes('@')) {
      setError(textos.sinArroba);
      return;
    }
    void correr(
      async () => {
        // Trimmed like the sign-in: a stray blank must not send the mail nowhere.
        await enviar('recuperarClave', { email: email.trim() });
        setInfo(textos.correoEnviado);
      },
      () => setError(textos.correoFallido),
    );
  };

  const conGoogle = async () => {
    if (enviando) return;
    setError('');
    cancelarGoogle.current = await iniciarConGoogle(
      { enHost, enviar, on },
      { error: setError, info: setInfo, ocupado: setConGoogleEnCurso, esperando: setEsperandoGoogle },
    );
  };

  return (
    <main class="inicio-sesion">
      <section class="inicio-presentacion" aria-hidden="true">
        <div class="logo-con-marca">
          <Logo size="lg" light />
          <span class="marca marca-grande">Murendal</span>
        </div>
        <div class="presentacion-cuerpo">
          <h1>
            Todo tu negocio,
            <br />
            en un solo lugar.
          </h1>
          <p>Ventas, inventario, caja y reportes — también sin internet.</p>
          <div class="tarjetas-muestra">
            <div class="tarjeta-muestra">
              <span class="muestra-etiqueta">
                <Receipt size={15} /> Ventas de hoy
              </span>
              <strong>$1.284.500</strong>
              <span class="muestra-pie">87 boletas · ticket medio $14.764</span>
            </div>
            <div class="tarjeta-muestra">
              <span class="muestra-etiqueta">
                <Wallet size={15} /> Caja abierta
              </span>
              <strong>$356.200</strong>
              <span class="muestra-pie">Efectivo esperado al cierre</span>
            </div>
            <div class="tarjeta-muestra">
              <span class="muestra-etiqueta">
                <WifiOff size={15} /> Sin conexión
              </span>
              <strong>12 ventas</strong>
              <span class="muestra-pie">Guardadas aquí, suben solas al volver</span>
            </div>
          </div>
        </div>
        <p class="presentacion-pie">POS que funciona sin internet</p>
      </section>

      <section class="inicio-formulario">
        <form class="formulario-sesion" onSubmit={entrar}>
          <div class="logo-angosto">
            <Logo size="sm" />
          </div>
          <h2>Activar la caja</h2>
          <p class="texto-suave">Solo la primera vez, con internet. Después abre directo.</p>

          <label class="campo">
            <span>Correo electrónico</span>
            <input
              type="email"
              required
              autoComplete="username"
              placeholder="caja@tunegocio.cl"
              value={email}
              onInput={(e) => setEmail(e.currentTarget.value)}
            />
          </label>
          <label class="campo">
            <span>Contraseña</span>
            <span class="campo-con-boton">
              <input
                type={verClave ? 'text' : 'password'}
                required
                autoComplete="current-password"
                placeholder="••••••••••••"
                value={clave}
                onInput={(e) => setClave(e.currentTarget.value)}
              />
              <button
                type="button"
                class="boton-ojo"
                aria-label={verClave ? 'Ocultar' : 'Mostrar'}
                title={verClave ? 'Ocultar' : 'Mostrar'}
                onClick={() => setVerClave(!verClave)}
              >
                {verClave ? <EyeOff size={18} /> : <Eye size={18} />}
              </button>
            </span>
          </label>
          <a href="#" class="enlace-olvido" onClick={restablecer}>
            ¿Olvidaste tu contraseña?
          </a>

          {error && (
            <p class="aviso aviso-error" role="alert">
              {error}
            </p>
          )}
          {info && (
            <p class="aviso aviso-info" role="status">
              {info}
            </p>
          )}

          <button type="submit" class="boton boton-primario boton-ancho" disabled={ocupado}>
            {ocupado ? 'Entrando…' : 'Iniciar sesión'}
          </button>
          <div class="divisor">
            <span> o </span>
          </div>
          <button type="button" class="boton boton-secundario boton-ancho" disabled={ocupado} onClick={conGoogle}>
            <MarcaGoogle /> Entrar con Google
          </button>
          {esperandoGoogle && (
            <button
              type="button"
              class="boton-texto"
              onClick={() => {
                cancelarGoogle.current();
                setInfo(null);
              }}
            >
              Cancelar el inicio con Google
            </button>
          )}
          <p class="texto-suave pie-formulario">Entra una vez con internet; después funciona sin conexión.</p>
          {onVolver && (
            <button type="button" class="boton-texto" onClick={onVolver}>
              Volver sin entrar (lo guardado sigue aquí)
            </button>
          )}
        </form>
      </section>
    </main>
  );
}

function MarcaGoogle() {
  return (
    <svg width="18" height="18" viewBox="0 0 48 48" aria-hidden="true">
      <path fill="#EA4335" d="M24 9.5c3.54 0 6.71 1.22 9.21 3.6l6.85-6.85C35.9 2.38 30.47 0 24 0 14.62 0 6.51 5.38 2.56 13.22l7.98 6.19C12.43 13.72 17.74 9.5 24 9.5z" />
      <path fill="#4285F4" d="M46.98 24.55c0-1.57-.15-3.09-.38-4.55H24v9.02h12.94c-.58 2.96-2.26 5.48-4.78 7.18l7.73 6c4.51-4.18 7.09-10.36 7.09-17.65z" />
      <path fill="#FBBC05" d="M10.53 28.59c-.48-1.45-.76-2.99-.76-4.59s.27-3.14.76-4.59l-7.98-6.19C.92 16.46 0 20.12 0 24c0 3.88.92 7.54 2.56 10.78l7.97-6.19z" />
      <path fill="#34A853" d="M24 48c6.48 0 11.93-2.13 15.89-5.81l-7.73-6c-2.15 1.45-4.92 2.3-8.16 2.3-6.26 0-11.57-4.22-13.47-9.91l-7.98 6.19C6.51 42.62 14.62 48 24 48z" />
    </svg>
  );
}
