// Entry of the screens: the customer window (#cliente) shows the customer display alone;
// every other page mounts the root gate into #root.
import '@fontsource-variable/geist';
import '@fontsource-variable/fraunces';
import '../assets/estilos.css';
import './shell.css';

import { render } from 'preact';

import { PantallaCliente } from '../output/PantallaCliente';
import { RaizApp } from './RaizApp';

function arranque() {
  const raiz = document.getElementById('root')!;
  if (window.location.hash === '#cliente') render(<PantallaCliente />, raiz);
  else render(<RaizApp />, raiz);
}

arranque();
