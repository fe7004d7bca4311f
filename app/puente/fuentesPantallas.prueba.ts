// Test support: the screens' sources as tsconfig.json names them, for the tests that read them
// with the TypeScript API (which names the screens send, how their modules import one another).
import ts from 'typescript';

/** The repository's root, where tsconfig.json is. */
export const raiz = decodeURIComponent(new URL('../..', import.meta.url).pathname).replace(/\/$/, '');

export const configuracion = ts.parseJsonConfigFileContent(
  ts.readConfigFile(`${raiz}/tsconfig.json`, ts.sys.readFile).config,
  ts.sys,
  raiz,
);

/** The screens' own sources: tests and their support left out. */
export const fuentesDePantallas = () => configuracion.fileNames.filter((f) => !/\.(test|prueba)\.tsx?$/.test(f));
