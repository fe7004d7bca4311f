// Legal reference links for a pharmacy in Chile. Inside the program a link goes to the
// system's browser through the host (https only); in a browser it opens a new tab that gets
// no reference to this page and no referrer.
import { ExternalLink } from 'lucide-preact';
import { useEffect, useState } from 'preact/hooks';

import { enHost, enviar } from '../puente/cliente';
import { textoError } from '../shell/fallos';
import { Encabezado } from './Registros';
import './farmacia.css';

interface Grupo {
  titulo: string;
  enlaces: { texto: string; url: string }[];
}

function leerGrupos(d: unknown): Grupo[] {
  if (!Array.isArray(d)) return [];
  return d.filter(
    (g): g is Grupo =>
      typeof g?.titulo === 'string' &&
      Array.isArray(g.enlaces) &&
      g.enlaces.every((e: unknown) => typeof (e as Grupo['enlaces'][0])?.texto === 'string'),
  );
}

const esSegura = (url: unknown): url is string => typeof url === 'string' && url.startsWith('https://');

export function PantallaDocumentacion() {
  const [grupos, setGrupos] = useState<Grupo[]>([]);
  const [error, setError] = useState('');

  useEffect(() => {
    let vivo = true;
    enviar('documentosFarmacia')
      .then((d) => vivo && setGrupos(leerGrupos(d)))
      .catch((e: unknown) => vivo && setError(`No se pudieron cargar los enlaces: ${textoError(e)}`));
    return () => {
      vivo = false;
    };
  }, []);

  const abrir = (e: MouseEvent, url: string) => {
    if (!enHost) return; // the browser opens its new tab
    e.preventDefault();
    setError('');
    enviar('abrir_enlace', { url }).catch((err: unknown) => setError(`No se pudo abrir el enlace: ${textoError(err)}`));
  };

  return (
    <section class="contenido-seccion registro" data-seccion="documentacion">
      <Encabezado titulo="Documentación">
        Material legal de referencia para operar la farmacia en Chile. Los enlaces abren en la web (con internet).
      </Encabezado>
      {error && (
        <p class="aviso aviso-error" role="alert">
          {error}
        </p>
      )}
      <div class="grupos-documentos">
        {grupos.map((g) => (
          <article class="tarjeta-documentos" key={g.titulo}>
            <h2>{g.titulo}</h2>
            <ul>
              {g.enlaces.filter((l) => esSegura(l.url)).map((l) => (
                <li key={l.url}>
                  <a href={l.url} target="_blank" rel="noopener noreferrer" onClick={(e) => abrir(e, l.url)}>
                    <span>{l.texto}</span>
                    <ExternalLink size={15} aria-hidden="true" />
                  </a>
                </li>
              ))}
            </ul>
          </article>
        ))}
      </div>
    </section>
  );
}
