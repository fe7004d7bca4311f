// Entry of the screens: mounts the application into #root.
import '@fontsource-variable/geist';
import '@fontsource-variable/fraunces';
import '../assets/estilos.css';

import { render } from 'preact';
import { useEffect, useState } from 'preact/hooks';

import { enviar } from '../puente/cliente';

function Arranque() {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    enviar<string>('version')
      .then(setVersion)
      .catch(() => setVersion(null));
  }, []);
  return (
    <main class="pantalla-centrada">
      <img src="/logo-murendal.png" alt="Murendal" />
      <p>Abriendo…</p>
      {version && <p class="texto-suave">Versión {version}</p>}
    </main>
  );
}

render(<Arranque />, document.getElementById('root')!);
