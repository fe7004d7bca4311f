// The damaged-files screen: which file of this device was found damaged (at start or while
// working), what happened to it and what to do. A damaged store or settings file is told once
// (the program goes on with a fresh one); a damaged database, or one that lacks what this
// device had saved, stops everything until the user sets it aside (what can still be read of it
// goes into the new one) and opens the program again, since it may hold unsent sales.
import { FileWarning } from 'lucide-preact';
import { useState } from 'preact/hooks';

import { enviar } from '../puente/cliente';
import { useEnvio } from './useEnvio';
import { Logo } from './Logo';

export interface ProblemaArchivo {
  archivo: string;
  ruta?: string;
  texto: string;
  grave: boolean;
  titulo?: string; // the core's own title for the screen (damage found while working)
}

export function leerProblemas(d: unknown): ProblemaArchivo[] {
  if (!Array.isArray(d)) return [];
  return d
    .filter((p) => typeof p === 'object' && p !== null && typeof p.texto === 'string')
    .map((p) => ({
      archivo: typeof p.archivo === 'string' ? p.archivo : '',
      ruta: typeof p.ruta === 'string' ? p.ruta : undefined,
      texto: p.texto,
      grave: p.grave === true,
      titulo: typeof p.titulo === 'string' && p.titulo ? p.titulo : undefined,
    }));
}

interface Apartado {
  aparte: string; // the damaged file's new name
  aviso: string; // what went into the new file, and what could not be read
}

function leerApartado(d: unknown): Apartado {
  const o = typeof d === 'object' && d !== null ? (d as Record<string, unknown>) : {};
  return {
    aparte: typeof o.aparte === 'string' ? o.aparte : '',
    aviso: typeof o.aviso === 'string' ? o.aviso : '',
  };
}

interface Props {
  problemas: ProblemaArchivo[];
  onSeguir: () => void;
}

export function PantallaArchivos({ problemas, onSeguir }: Props) {
  const grave = problemas.some((p) => p.grave);
  const titulo = grave
    ? (problemas.find((p) => p.grave && p.titulo)?.titulo ?? 'No se pueden abrir los datos de este equipo')
    : 'Se encontró un archivo dañado';
  const [apartado, setApartado] = useState<Apartado | null>(null);
  const { ocupado, error, correr } = useEnvio();

  const apartar = () => correr(async () => setApartado(leerApartado(await enviar('apartarArchivoDanado'))));

  return (
    <main class="pantalla-centrada pantalla-archivos">
      <div class="tarjeta-archivos" role="alert">
        <Logo size="md" />
        <h1>
          <FileWarning size={26} aria-hidden="true" />
          {titulo}
        </h1>
        {problemas.map((p, i) => (
          <section class="problema-archivo" key={i}>
            {p.archivo && <p class="nombre-archivo">{p.archivo}</p>}
            <p>{p.texto}</p>
            {p.ruta && <p class="ruta-archivo">{p.ruta}</p>}
          </section>
        ))}
        {error && (
          <p class="aviso aviso-error" role="alert">
            {error}
          </p>
        )}
        {apartado !== null ? (
          <div class="aviso aviso-info" role="status">
            <p>Listo: el archivo quedó guardado aparte como {apartado.aparte || 'una copia'}.</p>
            {apartado.aviso && <p class="aviso-rescate">{apartado.aviso}</p>}
            <p>Cierra y vuelve a abrir el programa para seguir con datos nuevos.</p>
          </div>
        ) : grave ? (
          problemas.some((p) => p.archivo === 'murendal-local-v2.db') && (
            <button type="button" class="boton boton-primario" disabled={ocupado} onClick={apartar}>
              Guardar aparte y empezar de nuevo
            </button>
          )
        ) : (
          <button type="button" class="boton boton-primario" autoFocus onClick={onSeguir}>
            Entendido, seguir
          </button>
        )}
      </div>
    </main>
  );
}
