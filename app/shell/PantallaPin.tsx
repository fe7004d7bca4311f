// The entry-PIN lock, once per start when a PIN is stored. Input from its keys only; the
// four dots never tell the PIN's length.
import { useState } from 'preact/hooks';

import { enviar } from '../puente/cliente';
import { Logo } from './Logo';

interface Props {
  onOk: () => void;
}

const teclas = ['1', '2', '3', '4', '5', '6', '7', '8', '9', 'Borrar', '0', 'Entrar'] as const;

export function PantallaPin({ onOk }: Props) {
  const [digitos, setDigitos] = useState('');
  const [fallo, setFallo] = useState(false);
  const [comprobando, setComprobando] = useState(false);

  const pulsar = async (tecla: (typeof teclas)[number]) => {
    if (tecla === 'Borrar') {
      setDigitos('');
      return;
    }
    if (tecla !== 'Entrar') {
      setDigitos((d) => (d + tecla).slice(0, 6));
      setFallo(false);
      return;
    }
    if (comprobando) return;
    setComprobando(true);
    const valido = await enviar<boolean>('verificarPin', { pin: digitos }).catch(() => false);
    setComprobando(false);
    if (valido === true) {
      onOk();
      return;
    }
    setFallo(true);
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
          {fallo ? 'Clave incorrecta' : '\u00a0'}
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
