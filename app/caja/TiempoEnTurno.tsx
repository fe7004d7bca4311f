// How long the shift has run: whole minutes since the opening, "h" from the first hour on.
import { useEffect, useState } from 'preact/hooks';

export function textoTiempoEnTurno(desde: string, ahora: number): string {
  const inicio = Date.parse(desde);
  const minutos = Number.isFinite(inicio) ? Math.max(0, Math.floor((ahora - inicio) / 60000)) : 0;
  if (minutos >= 60) return `${Math.floor(minutos / 60)} h ${minutos % 60} min`;
  return `${minutos} min`;
}

export function TiempoEnTurno({ desde }: { desde: string }) {
  const [ahora, setAhora] = useState(() => Date.now());
  useEffect(() => {
    // Renewed every 30 s: the label lags by half a minute at most.
    const reloj = setInterval(() => setAhora(Date.now()), 30000);
    return () => clearInterval(reloj);
  }, []);
  return <span>{textoTiempoEnTurno(desde, ahora)}</span>;
}
