// The damaged-files screen: which file of this device was found damaged at start, what
// happened to it and what to do. A damaged store or settings file is told once (the program
// goes on with a fresh one); a damaged database stops everything until the user sets it
// aside and opens the program again, since it may hold unsent sales.
import { FileWarning } from 'lucide-preact';
import { useState } from 'preact/hooks';

import { enviar } from '../puente/cliente';
import { textoError } from './estadoSync';
import { Logo } from './Logo';

export interface ProblemaArchivo {
  archivo: string;
  ruta?: string;
  texto: string;
  grave: boolean;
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
    }));
}

interface Props {
  problemas: ProblemaArchivo[];
  onSeguir: () => void;
}

export function PantallaArchivos({ problemas, onSeguir }: Props) {
  const grave = problemas.some((p) => p.grave);
  const [apartado, setApartado] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [ocupado, setOcupado] = useState(false);

  const apartar = async () => {
    setError(null);
    setOcupado(true);
    try {
      const nombre = await enviar('apartarArchivoDanado');
      setApartado(typeof nombre === 'string' ? nombre : '');
    } catch (e) {
      setError(textoError(e));
    } finally {
      setOcupado(false);
    }
  };

  return (
    <main class="pantalla-centrada pantalla-archivos">
      <div class="tarjeta-archivos" role="alert">
        <Logo size="md" />
        <h1>
          <FileWarning size={26} aria-hidden="true" />
          {grave ? 'No se pueden abrir los datos de este equipo' : 'Se encontró un archivo dañado'}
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
          <p class="aviso aviso-info" role="status">
            Listo: el archivo dañado quedó guardado como {apartado || 'una copia aparte'}. Cierra y vuelve a abrir el
            programa para empezar con datos nuevos.
          </p>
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
