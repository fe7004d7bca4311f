// The bridge carries what the screens send and nothing else: every command, host command and
// live query of the contract is named by some call of the screens' own sources (tests left
// out). A call counts when its first parameter takes contract names (the client's `enviar`,
// `suscribir`, `useConsulta`, a screen's seam typed with those names) and the argument at the
// call is a name or a union of names; the client's own calls (`suscribir`, `desuscribir`) count
// too. Generic plumbing that passes a name along names nothing here.
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

import contrato from './contrato.json';
import { configuracion, fuentesDePantallas, raiz } from './fuentesPantallas.prueba';

// The string literals a type stands for; null when it is anything else (a type parameter, string).
function literales(tipo: ts.Type): string[] | null {
  const partes = tipo.isUnion() ? tipo.types : [tipo];
  return partes.every((p) => p.isStringLiteral()) ? partes.map((p) => (p as ts.StringLiteralType).value) : null;
}

/** Every name the screens send, by the contract's table it belongs to. */
function nombresEnviados(archivos: string[], nombres: { comandos: Set<string>; consultas: Set<string> }) {
  const programa = ts.createProgram(archivos, { ...configuracion.options, noEmit: true });
  const tipos = programa.getTypeChecker();
  const cliente = `${raiz}/app/puente/cliente.ts`;
  const enviados = { comandos: new Set<string>(), consultas: new Set<string>() };

  // Which table a call's first parameter takes names of, if any.
  const tablaDelParametro = (llamada: ts.CallExpression): keyof typeof enviados | null => {
    const declaracion = tipos.getResolvedSignature(llamada)?.getDeclaration();
    const parametro = declaracion?.parameters?.[0];
    if (!parametro) return null;
    // The client's own methods take any text: its calls name the subscription commands.
    if (ts.isMethodDeclaration(declaracion) && declaracion.getSourceFile().fileName === cliente)
      return declaracion.name.getText() === 'suscribir' ? 'consultas' : 'comandos';
    const declarado = tipos.getTypeAtLocation(parametro);
    const valores = literales(tipos.getBaseConstraintOfType(declarado) ?? declarado);
    if (!valores?.length) return null;
    for (const tabla of ['comandos', 'consultas'] as const) if (valores.every((v) => nombres[tabla].has(v))) return tabla;
    return null;
  };

  // What the argument is declared as: a name passed along as a type parameter names none.
  const tipoDelArgumento = (arg: ts.Expression): ts.Type => {
    const simbolo = ts.isIdentifier(arg) ? tipos.getSymbolAtLocation(arg) : undefined;
    const declarado = simbolo ? tipos.getTypeOfSymbol(simbolo) : undefined;
    return declarado?.isTypeParameter() ? declarado : tipos.getTypeAtLocation(arg);
  };

  for (const archivo of archivos) {
    const fuente = programa.getSourceFile(archivo);
    if (!fuente) throw new Error(`sin fuente: ${archivo}`);
    const visitar = (n: ts.Node) => {
      if (ts.isCallExpression(n) && n.arguments.length > 0) {
        const tabla = tablaDelParametro(n);
        const valores = tabla ? literales(tipoDelArgumento(n.arguments[0])) : null;
        for (const v of valores ?? []) if (nombres[tabla!].has(v)) enviados[tabla!].add(v);
      }
      ts.forEachChild(n, visitar);
    };
    visitar(fuente);
  }
  return enviados;
}

describe('the contract against the screens', () => {
  it('has no entry that no screen sends', () => {
    const comandos = new Set([...Object.keys(contrato.comandos), ...Object.keys(contrato.host)]);
    const consultas = new Set(Object.keys(contrato.consultas));
    const enviados = nombresEnviados(fuentesDePantallas(), { comandos, consultas });
    expect([...comandos].filter((c) => !enviados.comandos.has(c)), 'comandos sin remitente').toEqual([]);
    expect([...consultas].filter((c) => !enviados.consultas.has(c)), 'consultas sin pantalla').toEqual([]);
  }, 60_000);
});
