#!/usr/bin/env node
// Checks app/puente/contrato.json and writes the screens' side of it, the TypeScript module
// app/puente/contrato.generado.ts, which types every call of the bridge client and the shared
// hooks. CMake runs it at every configure (the file is a configure dependency) and
// `npm run typecheck` before tsc; the core compiles the same JSON in (contrato.h).
//
//   node app/puente/generar_contrato.mjs [contrato.json] [salida.ts]
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const aqui = dirname(fileURLToPath(import.meta.url));
const entrada = process.argv[2] ?? join(aqui, 'contrato.json');
const salida = process.argv[3] ?? join(aqui, 'contrato.generado.ts');

const errores = [];
const contrato = JSON.parse(readFileSync(entrada, 'utf8'));

const accesosConNombre = new Set(['bloqueo', 'antesDeEntrar', 'sesion', 'jefes']);
const tablas = new Set(['consultas', 'almacen']);

function revisarAcceso(a, donde, anidado = false) {
  if (typeof a === 'string') {
    if (!accesosConNombre.has(a)) errores.push(`${donde}: acceso desconocido «${a}»`);
  } else if (Array.isArray(a)) {
    if (a.length === 0 || !a.every((s) => typeof s === 'string' && s)) errores.push(`${donde}: secciones inválidas`);
  } else if (a && typeof a === 'object' && Object.keys(a).length === 1 && !anidado) {
    const [arg, tabla] = Object.entries(a)[0];
    if (typeof tabla === 'string') {
      if (!tablas.has(tabla)) errores.push(`${donde}: tabla desconocida «${tabla}» para «${arg}»`);
    } else if (tabla && typeof tabla === 'object' && Object.keys(tabla).length > 0) {
      for (const [valor, acceso] of Object.entries(tabla)) revisarAcceso(acceso, `${donde}.${arg}=${valor}`, true);
    } else errores.push(`${donde}: «${arg}» sin valores`);
  } else errores.push(`${donde}: falta el acceso`);
}

// The fields each kind of entry must carry: TypeScript type text, and who may call it. A live
// query has its row type (fila) or, computed in the core, its value's type (valor): one of them.
const formas = {
  comandos: ['acceso', 'args', 'valor'],
  consultas: ['acceso', 'params'],
  eventos: ['acceso', 'datos'],
  host: ['args', 'valor'],
};
for (const [tabla, campos] of Object.entries(formas)) {
  for (const [nombre, e] of Object.entries(contrato[tabla] ?? {})) {
    for (const campo of campos)
      if (campo !== 'acceso' && (typeof e[campo] !== 'string' || !e[campo].trim()))
        errores.push(`${tabla}.${nombre}: falta «${campo}»`);
    if (campos.includes('acceso')) revisarAcceso(e.acceso, `${tabla}.${nombre}`);
  }
}
for (const [nombre, e] of Object.entries(contrato.consultas ?? {}))
  if (['fila', 'valor'].filter((c) => typeof e[c] === 'string' && e[c].trim()).length !== 1)
    errores.push(`consultas.${nombre}: lleva «fila» o «valor», uno de los dos`);
for (const nombre of Object.keys(contrato.host ?? {}))
  if (nombre in (contrato.comandos ?? {})) errores.push(`${nombre}: es del programa y del núcleo a la vez`);
for (const [clave, acceso] of Object.entries(contrato.almacen ?? {})) revisarAcceso(acceso, `almacen.${clave}`, true);

if (errores.length > 0) {
  console.error(`${entrada}:\n  ${errores.join('\n  ')}`);
  process.exit(1);
}

const clave = (n) => (/^[A-Za-z_$][\w$]*$/.test(n) ? n : `'${n}'`);
const interfaz = (nombre, tabla, campos) =>
  `export interface ${nombre} {\n` +
  Object.entries(contrato[tabla] ?? {})
    .map(([n, e]) => `  ${clave(n)}: { ${campos.filter((c) => c in e).map((c) => `${c}: ${e[c]}`).join('; ')} };`)
    .join('\n') +
  '\n}\n';

const importes = Object.entries(contrato.importar ?? {})
  .map(([modulo, tipos]) => `import type { ${tipos.join(', ')} } from '${modulo}';`)
  .join('\n');

const texto = `// Generated from contrato.json by generar_contrato.mjs; edit contrato.json, not this file.
${importes}

${interfaz('Comandos', 'comandos', ['args', 'valor'])}
${interfaz('ComandosHost', 'host', ['args', 'valor'])}
${interfaz('Consultas', 'consultas', ['params', 'fila', 'valor'])}
${interfaz('Eventos', 'eventos', ['datos'])}
/** The live queries whose result is a value computed in the core (null until its first answer). */
export const consultasDeValor: ReadonlySet<string> = new Set([
${Object.entries(contrato.consultas ?? {})
  .filter(([, e]) => 'valor' in e)
  .map(([n]) => `  '${n}',`)
  .join('\n')}
]);

/** The local-store keys a page may read and write. */
export type ClaveAlmacen = ${
  Object.keys(contrato.almacen ?? {})
    .map((k) => `'${k}'`)
    .join(' | ') || 'never'
};
`;

let anterior = null;
try {
  anterior = readFileSync(salida, 'utf8');
} catch {
  // Not written yet.
}
// Rewritten only when it changed, so tools that watch it don't rebuild for nothing.
if (anterior !== texto) writeFileSync(salida, texto);
