// Sets or removes the device's entry PIN. Changing or removing a stored PIN asks for the
// current one, so that nobody but whoever set it can lift the lock.
import { useEffect, useState } from 'preact/hooks';

import { enviar } from '../puente/cliente';
import { Dialogo } from './Dialogo';

interface Props {
  onClose: () => void;
}

const soloDigitos = (texto: string) => texto.replace(/\D/g, '').slice(0, 6);

export function DialogoPinEntrada({ onClose }: Props) {
  const [hay, setHay] = useState<boolean | null>(null);
  const [actual, setActual] = useState('');
  const [nueva, setNueva] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [guardado, setGuardado] = useState(false);

  useEffect(() => {
    enviar('hayPin')
      .then((h) => setHay(h === true))
      .catch(() => setHay(false));
  }, []);

  useEffect(() => {
    if (!guardado) return;
    const t = setTimeout(onClose, 900);
    return () => clearTimeout(t);
  }, [guardado]);

  const guardar = async (e: Event) => {
    e.preventDefault();
    setError(null);
    try {
      await enviar('guardarPin', { actual, nuevo: nueva });
      setGuardado(true);
    } catch (err) {
      setError((err as Error).message);
    }
  };

  return (
    <Dialogo titulo="Clave de entrada" onClose={onClose}>
      <form onSubmit={guardar}>
        <p class="texto-dialogo">
          Una clave corta (números) para abrir la caja sin internet. Déjala vacía para quitarla.
        </p>
        {hay && (
          <label class="campo">
            <span>Clave actual</span>
            <input
              type="password"
              inputMode="numeric"
              autoFocus
              value={actual}
              onInput={(e) => {
                const limpio = soloDigitos(e.currentTarget.value);
                e.currentTarget.value = limpio;
                setActual(limpio);
              }}
            />
          </label>
        )}
        {hay !== null && (
          <label class="campo">
            <span>{hay ? 'Clave nueva' : 'Clave'}</span>
            <input
              type="password"
              inputMode="numeric"
              autoFocus={!hay}
              placeholder={hay ? 'Nueva clave (vacío = quitar)' : 'Ej. 2580'}
              value={nueva}
              onInput={(e) => {
                const limpio = soloDigitos(e.currentTarget.value);
                e.currentTarget.value = limpio;
                setNueva(limpio);
              }}
            />
          </label>
        )}
        {error && (
          <p class="aviso aviso-error" role="alert">
            {error}
          </p>
        )}
        <div class="botones-dialogo">
          {guardado && <span class="guardado">Guardado ✓</span>}
          <button type="button" class="boton boton-secundario" onClick={onClose}>
            Cancelar
          </button>
          <button type="submit" class="boton boton-primario" disabled={hay === null || guardado}>
            Guardar
          </button>
        </div>
      </form>
    </Dialogo>
  );
}
