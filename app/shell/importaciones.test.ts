// No import loop at run time among the screens' modules: in a loop, one module of it runs
// before what it imports has run (a context still undefined, a table half built). Imports used
// only as types are left out, as the build leaves them out: TypeScript's own transpiler says
// what a module still imports once it is JavaScript.
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

import { configuracion, fuentesDePantallas, raiz } from '../puente/fuentesPantallas.prueba';

/** The modules a source still imports once it is JavaScript: static imports and re-exports. */
function importacionesEnEjecucion(archivo: string, texto: string): string[] {
  const { outputText } = ts.transpileModule(texto, {
    fileName: archivo,
    compilerOptions: { ...configuracion.options, module: ts.ModuleKind.ESNext },
  });
  const js = ts.createSourceFile(`${archivo}.js`, outputText, ts.ScriptTarget.ES2022, false, ts.ScriptKind.JS);
  const nombres: string[] = [];
  for (const s of js.statements)
    if ((ts.isImportDeclaration(s) || ts.isExportDeclaration(s)) && s.moduleSpecifier && ts.isStringLiteral(s.moduleSpecifier))
      nombres.push(s.moduleSpecifier.text);
  return nombres;
}

/** Each source and the sources among `archivos` it imports at run time. */
function grafo(archivos: string[], leer: (archivo: string) => string): Map<string, string[]> {
  const propios = new Set(archivos);
  const anfitrion = { ...ts.sys, fileExists: (f: string) => propios.has(f) || ts.sys.fileExists(f) };
  const aristas = new Map<string, string[]>();
  for (const archivo of archivos) {
    const destinos = importacionesEnEjecucion(archivo, leer(archivo))
      .map((m) => ts.resolveModuleName(m, archivo, configuracion.options, anfitrion).resolvedModule?.resolvedFileName)
      .filter((f): f is string => f !== undefined && propios.has(f));
    aristas.set(archivo, destinos);
  }
  return aristas;
}

/** Every loop of the graph, one per group of modules that reach each other (Tarjan). */
function ciclos(aristas: Map<string, string[]>): string[][] {
  let siguiente = 0;
  const indice = new Map<string, number>();
  const bajo = new Map<string, number>();
  const pila: string[] = [];
  const enPila = new Set<string>();
  const grupos: string[][] = [];
  const visitar = (v: string) => {
    indice.set(v, siguiente);
    bajo.set(v, siguiente++);
    pila.push(v);
    enPila.add(v);
    for (const w of aristas.get(v) ?? []) {
      if (!indice.has(w)) {
        visitar(w);
        bajo.set(v, Math.min(bajo.get(v)!, bajo.get(w)!));
      } else if (enPila.has(w)) {
        bajo.set(v, Math.min(bajo.get(v)!, indice.get(w)!));
      }
    }
    if (bajo.get(v) !== indice.get(v)) return;
    const grupo: string[] = [];
    let w: string;
    do {
      w = pila.pop()!;
      enPila.delete(w);
      grupo.push(w);
    } while (w !== v);
    if (grupo.length > 1 || (aristas.get(v) ?? []).includes(v)) grupos.push(grupo.sort());
  };
  for (const v of aristas.keys()) if (!indice.has(v)) visitar(v);
  return grupos;
}

const corto = (f: string) => f.slice(raiz.length + 1);

describe('the screens import one another without a loop', () => {
  it('counts what runs and leaves out what is only a type', () => {
    const casos: { nombre: string; fuente: string; importa: string[] }[] = [
      { nombre: 'a value', fuente: "import { a } from './a'; a();", importa: ['./a'] },
      { nombre: 'import type', fuente: "import type { A } from './a'; let x: A;", importa: [] },
      { nombre: 'every name a type', fuente: "import { type A } from './a'; let x: A;", importa: [] },
      { nombre: 'a name used only as a type', fuente: "import { A } from './a'; let x: A;", importa: [] },
      { nombre: 'a value beside a type', fuente: "import { type A, b } from './a'; let x: A = b;", importa: ['./a'] },
      { nombre: 'a re-export', fuente: "export { a } from './a';", importa: ['./a'] },
      { nombre: 'a type re-export', fuente: "export type { A } from './a';", importa: [] },
      { nombre: 'only for its effects', fuente: "import './estilo.css';", importa: ['./estilo.css'] },
      { nombre: 'a component', fuente: "import { A } from './a'; export const B = () => <A />;", importa: ['preact/jsx-runtime', './a'] },
    ];
    for (const c of casos) expect(importacionesEnEjecucion(`${raiz}/app/x.tsx`, c.fuente), c.nombre).toEqual(c.importa);
  });

  it('finds a loop through values and none through types', () => {
    const fuentes: Record<string, string> = {
      [`${raiz}/app/shell/secciones.tsx`]: "import { p } from '../pos/secciones'; export const t = { ...p };",
      [`${raiz}/app/pos/secciones.ts`]: "import { P } from './Pantalla'; export const p = { venta: P };",
      [`${raiz}/app/pos/Pantalla.tsx`]: "import { t } from '../shell/secciones'; export const P = () => t;",
      [`${raiz}/app/pos/Tipos.tsx`]: "import type { t } from '../shell/secciones'; export let x: typeof t;",
    };
    const archivos = Object.keys(fuentes);
    expect(ciclos(grafo(archivos, (f) => fuentes[f])).map((g) => g.map(corto))).toEqual([
      ['app/pos/Pantalla.tsx', 'app/pos/secciones.ts', 'app/shell/secciones.tsx'],
    ]);
    fuentes[`${raiz}/app/pos/Pantalla.tsx`] = "import type { t } from '../shell/secciones'; export const P = (x: typeof t) => x;";
    expect(ciclos(grafo(archivos, (f) => fuentes[f]))).toEqual([]);
  });

  it('has no loop among the real screens', () => {
    const aristas = grafo(fuentesDePantallas(), (f) => ts.sys.readFile(f) ?? '');
    // The walk sees the screens: the router reaches each subsystem's table, a screen the shell's hooks.
    expect(aristas.get(`${raiz}/app/shell/secciones.tsx`)?.map(corto)).toContain('app/pos/secciones.ts');
    expect(aristas.get(`${raiz}/app/pos/PantallaVender.tsx`)?.map(corto)).toContain('app/shell/useConsulta.ts');
    expect(ciclos(aristas).map((g) => g.map(corto).join(' ↔ '))).toEqual([]);
  }, 60_000); // transpiles every screen source: seconds when the machine is busy
});
