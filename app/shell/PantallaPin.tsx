// The entry-PIN lock, once per start when a PIN is stored. Input from its keys only; the
// four dots never tell the PIN's length. The core holds the lock and counts the wrong PINs:
// after five it makes the next try wait, and says how long.
import { useEffect, useState } from 'preact/hooks';

import { enviar } from '../puente/cliente';
import { textoFallo } from './fallos';
import { Logo } from './Logo';

interface Props {
  onOk: () => void;
}

const teclas = ['1', '2', '3', '4', '5', '6', '7', '8', '9', 'Borrar', '0', 'Entrar'] as const;

export function PantallaPin({ onOk }: Props) {
  const [digitos, setDigitos] = useState('');
  // "Clave incorrecta", or the core's text of a wait or a failure; empty when none.
  const [fallo, setFallo] = useState('');
  const [comprobando, setComprobando] = useState(false);

  // A wait that a restart did not end is told at once.
  useEffect(() => {
    let vivo = true;
    enviar('bloqueoEntrada')
      .then((b) => vivo && b.espera && setFallo(b.espera))
      .catch((e) => vivo && setFallo(textoFallo(e)));
    return () => {
      vivo = false;
    };
  }, []);

  const pulsar = async (tecla: (typeof teclas)[number]) => {
    if (tecla === 'Borrar') {
      setDigitos('');
      return;
    }
    if (tecla !== 'Entrar') {
      setDigitos((d) => (d + tecla).slice(0, 6));
      setFallo('');
      return;
    }
    if (comprobando) return;
    setComprobando(true);
    try {
      if ((await enviar('verificarPin', { pin: digitos })) === true) {
        onOk();
        return;
      }
      setFallo('Clave incorrecta');
    } catch (e) {
      setFallo(textoFallo(e));
    } finally {
      setComprobando(false);
    }
    setDigitos('');
  };

  return (
    <main class="pantalla-pin">
      <div class="tarjeta-pin">
        <Logo size="md" />
        <h2>Clave de entrada</h2>
        <div class="puntos-pin" aria-label="Dígitos ingresados">
          {[0, 1, 2, 3].map((i) => (
            <span key={i} class={i < digitos.length ? 'punto lleno' : 'punto'} />
          ))}
        </div>
        <p class="error-pin" role="alert">
          {fallo || '\u00a0'}
        </p>
        <div class="teclado-pin">
          {teclas.map((t) => (
            <button
              key={t}
              type="button"
              class={t === 'Entrar' ? 'tecla tecla-entrar' : t === 'Borrar' ? 'tecla tecla-borrar' : 'tecla'}
              disabled={t === 'Entrar' && comprobando}
              onClick={() => void pulsar(t)}
            >
              {t}
            </button>
          ))}
        </div>
      </div>
    </main>
  );
}
