// The sidebar's ticket-printer picker: only inside the program and when the system lists
// printers. The choice is this device's (murendal:impresora); the core reads it at every print.
import { Printer } from 'lucide-preact';
import { useEffect, useState } from 'preact/hooks';

import { enHost, enviar } from '../puente/cliente';
import './salida.css';

const CLAVE = 'murendal:impresora';

export function SelectorImpresora() {
  const [impresoras, setImpresoras] = useState<string[]>([]);
  const [elegida, setElegida] = useState('');
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!enHost) return;
    enviar('impresoras')
      .then((l) => setImpresoras(Array.isArray(l) ? l.filter((n) => typeof n === 'string') : []))
      .catch(() => setImpresoras([])); // no list: the picker stays hidden and the default prints
    enviar('almacenLeer', { clave: CLAVE })
      .then((v) => setElegida(typeof v === 'string' ? v : ''))
      .catch(() => setElegida('')); // unreadable choice counts as the default printer
  }, []);

  if (!enHost || impresoras.length === 0) return null;

  const elegir = (nombre: string) => {
    const anterior = elegida;
    setElegida(nombre);
    setError(null);
    const guardar = nombre ? enviar('almacenGuardar', { clave: CLAVE, valor: nombre }) : enviar('almacenBorrar', { clave: CLAVE });
    guardar.catch((e: Error) => {
      setElegida(anterior);
      setError(e.message);
    });
  };

  return (
    <div class="selector-impresora">
      <label title="Impresora del ticket">
        <Printer size={15} />
        <select
          title="Impresora del ticket"
          aria-label="Impresora del ticket"
          value={elegida}
          onChange={(e) => elegir((e.target as HTMLSelectElement).value)}
        >
          <option value="">Impresora: predeterminada</option>
          {impresoras.map((n) => (
            <option key={n} value={n}>
              {n}
            </option>
          ))}
        </select>
      </label>
      {error && <p class="selector-impresora-error">{error}</p>}
    </div>
  );
}
