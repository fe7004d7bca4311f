// The page's side of the bridge to the C++ core. One message format over two transports:
// Qt WebChannel inside the program, a WebSocket on loopback in browser mode.
// Every incoming message passes `normalizar` before anything reads it.
//
// The functions the screens call (`enviar`, `on`, `suscribir`) are typed by the contract
// (contrato.json, turned into contrato.generado.ts by the build): a name the core does not
// register, or arguments of the wrong shape, fail tsc.
import type { Comandos, ComandosHost, Consultas, Eventos } from './contrato.generado';

export type Json = null | boolean | number | string | Json[] | { [clave: string]: Json };

interface RespuestaOk { id: number; ok: true; valor: Json }
interface RespuestaError { id: number; ok: false; error: string }
interface Evento { evento: string; datos: Json }
type Mensaje = RespuestaOk | RespuestaError | Evento;

interface Transporte {
  conectar(alRecibir: (texto: string) => void, alCerrar: () => void): Promise<void>;
  enviar(texto: string): void;
}

interface CanalQt {
  objects: { puente: { enviar(texto: string): void; mensaje: { connect(f: (texto: string) => void): void } } };
}
declare global {
  interface Window {
    qt?: { webChannelTransport?: unknown };
    QWebChannel?: new (transporte: unknown, listo: (canal: CanalQt) => void) => unknown;
  }
}

/** True inside the program's own window; false in browser mode. */
export const enHost: boolean = typeof window !== 'undefined' && window.qt?.webChannelTransport !== undefined;

export function normalizar(texto: unknown): Mensaje | null {
  if (typeof texto !== 'string') return null;
  let m: unknown;
  try {
    m = JSON.parse(texto);
  } catch {
    return null;
  }
  if (typeof m !== 'object' || m === null || Array.isArray(m)) return null;
  const o = m as Record<string, unknown>;
  if (typeof o.evento === 'string') return { evento: o.evento, datos: (o.datos ?? null) as Json };
  if (typeof o.id !== 'number' || typeof o.ok !== 'boolean') return null;
  if (o.ok) return { id: o.id, ok: true, valor: (o.valor ?? null) as Json };
  return { id: o.id, ok: false, error: typeof o.error === 'string' ? o.error : 'Error desconocido.' };
}

class TransporteWebChannel implements Transporte {
  private objeto?: CanalQt['objects']['puente'];
  conectar(alRecibir: (texto: string) => void): Promise<void> {
    return new Promise((resolver, rechazar) => {
      if (!window.QWebChannel || !window.qt?.webChannelTransport) {
        rechazar(new Error('Sin canal con el programa.'));
        return;
      }
      new window.QWebChannel(window.qt.webChannelTransport, (canal) => {
        this.objeto = canal.objects.puente;
        this.objeto.mensaje.connect(alRecibir);
        resolver();
      });
    });
  }
  enviar(texto: string) {
    this.objeto?.enviar(texto);
  }
}

class TransporteWebSocket implements Transporte {
  private socket?: WebSocket;
  conectar(alRecibir: (texto: string) => void, alCerrar: () => void): Promise<void> {
    const direccion = document.querySelector<HTMLMetaElement>('meta[name="murendal-puente"]')?.content;
    if (!direccion) return Promise.reject(new Error('Sin canal con el programa.'));
    return new Promise((resolver, rechazar) => {
      const socket = new WebSocket(direccion);
      this.socket = socket;
      // The core writes its messages as UTF-8 bytes (binary frames) so that no thread of the
      // program re-encodes a large result; the page decodes them here.
      socket.binaryType = 'arraybuffer';
      const utf8 = new TextDecoder();
      socket.onopen = () => resolver();
      socket.onerror = () => rechazar(new Error('No se pudo conectar con el programa.'));
      socket.onmessage = (e) => alRecibir(typeof e.data === 'string' ? e.data : utf8.decode(e.data as ArrayBuffer));
      socket.onclose = alCerrar;
    });
  }
  enviar(texto: string) {
    this.socket?.send(texto);
  }
}

type TodosLosComandos = Comandos & ComandosHost;
export type NombreComando = keyof TodosLosComandos;
export type ArgsDe<C extends NombreComando> = TodosLosComandos[C]['args'];
export type ValorDe<C extends NombreComando> = TodosLosComandos[C]['valor'];
/** What follows a name in a call: its arguments, which may be left out when none is required. */
export type Opcionales<T> = {} extends T ? [args?: T] : [args: T];
export type ArgsDeLlamada<C extends NombreComando> = Opcionales<ArgsDe<C>>;
export type NombreConsulta = keyof Consultas;
export type ParamsDe<Q extends NombreConsulta> = Consultas[Q]['params'];
/** A live query's rows: its row type, or the rows of a value computed in the core. */
export type FilaDe<Q extends NombreConsulta> = Consultas[Q] extends { fila: infer F }
  ? F
  : Consultas[Q] extends { valor: { filas: (infer F)[] } }
    ? F
    : never;
/** What a screen reads of a live query: its rows, or the computed value (null until it comes). */
export type ResultadoDe<Q extends NombreConsulta> = Consultas[Q] extends { valor: infer V } ? V | null : FilaDe<Q>[];
export type NombreEvento = keyof Eventos;
export type DatosDe<E extends NombreEvento> = Eventos[E]['datos'];

type Oyente = (datos: Json) => void;
type Clave = string | number;

/** A change of a live query's result, as the core pushes it after the first answer. */
export interface CambiosConsulta {
  /** A computed value's figures, when they changed ("filas": null where its rows go). */
  valor?: Json;
  /** The whole result again (a query without a usable key, or too much changed). */
  filas?: Json[];
  /** Keys of the rows that left the result. */
  quitar?: Json[];
  /** Rows added or changed, in the result's order, each with the key of the row before it (null: first). */
  poner?: { tras: Json; fila: Json }[];
}

const esClave = (v: unknown): v is Clave => typeof v === 'string' || typeof v === 'number';

/**
 * The page's copy of a live query's result: a map by key plus the order of the keys, so that a
 * change of a few rows costs a few rows on the wire. `filas()` is the result in the query's order.
 */
export class CopiaConsulta {
  private orden: Clave[] = [];
  private porClave = new Map<Clave, Json>();
  private lista: Json[] = [];
  private posicion: Map<Clave, number> | null = null; // built at the first change made in place

  /** `clave`: the column that keys the rows; null when the core sends whole results only. */
  constructor(
    private readonly clave: string | null,
    filas: Json[] = [],
  ) {
    this.reemplazar(filas);
  }

  filas(): Json[] {
    return this.lista;
  }

  aplicar(cambios: CambiosConsulta): Json[] {
    if (Array.isArray(cambios.filas)) return this.reemplazar(cambios.filas);
    if (!cambios.quitar?.length && this.enSitio(cambios.poner ?? [])) return this.lista;
    const fuera = new Set<Clave>();
    for (const k of cambios.quitar ?? []) {
      if (!esClave(k)) continue;
      fuera.add(k);
      this.porClave.delete(k);
    }
    // Each row put has one row right before it in the new order: follow those links.
    const siguiente = new Map<Clave | null, Clave>();
    const puestas: Clave[] = [];
    for (const { tras, fila } of cambios.poner ?? []) {
      const k = this.claveDe(fila);
      if (k === null) continue;
      fuera.add(k);
      this.porClave.set(k, fila);
      siguiente.set(esClave(tras) ? tras : null, k);
      puestas.push(k);
    }
    const orden: Clave[] = [];
    const vistas = new Set<Clave>();
    const seguir = (desde: Clave | null) => {
      for (let k = siguiente.get(desde); k !== undefined && !vistas.has(k); k = siguiente.get(k)) {
        vistas.add(k);
        orden.push(k);
      }
    };
    seguir(null);
    for (const k of this.orden) {
      if (fuera.has(k)) continue;
      orden.push(k);
      seguir(k);
    }
    // A row whose predecessor this copy never had still shows, last.
    for (const k of puestas) if (!vistas.has(k)) orden.push(k);
    this.orden = orden;
    this.posicion = null;
    this.lista = orden.map((k) => this.porClave.get(k) ?? null);
    return this.lista;
  }

  /** Rows changed where they stand (each after the row already before it) are replaced in place. */
  private enSitio(poner: { tras: Json; fila: Json }[]): boolean {
    if (!this.posicion) this.posicion = new Map(this.orden.map((k, i) => [k, i]));
    const lugares: number[] = [];
    for (const { tras, fila } of poner) {
      const k = this.claveDe(fila);
      const i = k === null ? undefined : this.posicion.get(k);
      if (i === undefined || (i === 0 ? esClave(tras) : this.orden[i - 1] !== tras)) return false;
      lugares.push(i);
    }
    const lista = this.lista.slice();
    poner.forEach(({ fila }, n) => {
      lista[lugares[n]] = fila;
      this.porClave.set(this.orden[lugares[n]], fila);
    });
    this.lista = lista;
    return true;
  }

  private reemplazar(filas: Json[]): Json[] {
    this.porClave.clear();
    this.orden = [];
    this.posicion = null;
    for (const f of filas) {
      const k = this.claveDe(f);
      if (k === null) continue;
      this.porClave.set(k, f);
      this.orden.push(k);
    }
    this.lista = filas;
    return filas;
  }

  private claveDe(fila: Json): Clave | null {
    if (this.clave === null || typeof fila !== 'object' || fila === null || Array.isArray(fila)) return null;
    const k = fila[this.clave];
    return esClave(k) ? k : null;
  }
}

interface Pendiente {
  resolver: (v: Json) => void;
  rechazar: (e: Error) => void;
}

// A screen reading a live query: its rows (or computed value), or why it failed.
interface OyenteConsulta {
  recibir: (resultado: Json) => void;
  fallar: (e: Error) => void;
}

// One subscription of the core and the screens that read it.
interface Compartida {
  consulta: string;
  params: Record<string, unknown>;
  oyentes: Set<OyenteConsulta>;
  resultado: Json | null; // the last rows or value, once the core answered
  sub: string | null;
  cerrada: boolean; // every screen left, or it failed
  vez: number; // which request of the core's subscription is the current one
}

/** A computed value put together: its figures, with the rows in its "filas" when it has one. */
export function componerValor(valor: Json, filas: Json[]): Json {
  if (typeof valor !== 'object' || valor === null || Array.isArray(valor) || !('filas' in valor)) return valor;
  return { ...valor, filas };
}

export class Puente {
  private siguienteId = 1;
  private pendientes = new Map<number, Pendiente>();
  private oyentes = new Map<string, Set<Oyente>>();
  // Live queries by the core's subscription id; a push is applied the moment it arrives.
  private consultas = new Map<string, (cambios: CambiosConsulta) => void>();
  // The same live queries by name and parameters, each shared by the screens that read it.
  private compartidas = new Map<string, Compartida>();
  private listo: Promise<void>;
  private cerrada = false;

  constructor(private transporte: Transporte) {
    this.listo = transporte.conectar(
      (texto) => this.recibir(texto),
      () => this.cerrado(),
    );
  }

  /** Runs a command of the core (or of the host); rejects with the Spanish error text. */
  enviar<T = Json>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    return new Promise<T>((resolver, rechazar) => this.pedir(cmd, args, { resolver: resolver as (v: Json) => void, rechazar }));
  }

  /** Listens to an event of the core or host; returns the function that stops listening. */
  on(evento: string, oyente: Oyente): () => void {
    let conjunto = this.oyentes.get(evento);
    if (!conjunto) this.oyentes.set(evento, (conjunto = new Set()));
    conjunto.add(oyente);
    return () => conjunto!.delete(oyente);
  }

  /**
   * Subscribes to a named live query; `alRecibir` gets the rows (or, for a value computed in
   * the core, the value) now and at every change, `alFallar` the Spanish reason when the core
   * refused it or the connection was lost. Every screen that reads the same query with the same
   * parameters shares one subscription of the core: it is opened by the first and closed when
   * the last one leaves.
   */
  suscribir(
    consulta: string,
    params: Record<string, unknown>,
    alRecibir: (resultado: Json) => void,
    alFallar: (e: Error) => void,
  ): () => void {
    const clave = `${consulta}\u0000${JSON.stringify(params)}`;
    let c = this.compartidas.get(clave);
    if (!c) {
      c = { consulta, params, oyentes: new Set(), resultado: null, sub: null, cerrada: false, vez: 0 };
      this.compartidas.set(clave, c);
      this.abrirConsulta(consulta, params, clave, c);
    }
    const compartida = c;
    const oyente: OyenteConsulta = { recibir: alRecibir, fallar: alFallar };
    compartida.oyentes.add(oyente);
    // A screen that joins an open result gets it at once.
    if (compartida.resultado !== null) alRecibir(compartida.resultado);
    return () => {
      if (!compartida.oyentes.delete(oyente) || compartida.oyentes.size > 0) return;
      // Closed after what the page does next in this turn: a screen whose filter changed asks
      // for its new result first (the core keeps what both are computed from), and a screen
      // that comes back at once finds this one still open.
      setTimeout(() => {
        if (compartida.oyentes.size > 0 || compartida.cerrada) return;
        compartida.cerrada = true;
        if (this.compartidas.get(clave) === compartida) this.compartidas.delete(clave);
        if (compartida.sub === null) return;
        this.consultas.delete(compartida.sub);
        this.soltarConsulta(consulta, compartida.sub);
      }, 0);
    };
  }

  private abrirConsulta(consulta: string, params: Record<string, unknown>, clave: string, c: Compartida) {
    // Only the latest request counts: one sent before a change of user answers for nobody.
    const vez = ++c.vez;
    // Every screen waiting on it hears why; the next screen that asks opens it anew.
    const fallar = (e: Error) => {
      if (c.cerrada || c.vez !== vez) return;
      c.cerrada = true;
      if (this.compartidas.get(clave) === c) this.compartidas.delete(clave);
      for (const oyente of [...c.oyentes]) oyente.fallar(e);
    };
    // The answer is taken synchronously, so the first push after it finds its copy.
    this.pedir('suscribir', { consulta, params }, {
      resolver: (valor) => {
        const r = valor as { sub?: unknown; clave?: unknown; filas?: unknown; valor?: Json } | null;
        if (!r || typeof r.sub !== 'string' || !Array.isArray(r.filas)) {
          fallar(new Error('El programa respondió algo inesperado.'));
          return;
        }
        if (c.cerrada || c.vez !== vez) {
          this.soltarConsulta(consulta, r.sub);
          return;
        }
        c.sub = r.sub;
        const copia = new CopiaConsulta(typeof r.clave === 'string' ? r.clave : null, r.filas);
        // A computed value keeps its figures beside the rows; the screens get the two together.
        let figuras = r.valor;
        const repartir = (filas: Json[]) => {
          const resultado = figuras === undefined ? filas : componerValor(figuras, filas);
          c.resultado = resultado;
          // One screen's failure never keeps the result from the others.
          for (const oyente of [...c.oyentes]) {
            try {
              oyente.recibir(resultado);
            } catch (e) {
              console.error(`consulta ${consulta}:`, e);
            }
          }
        };
        this.consultas.set(c.sub, (cambios) => {
          if (cambios.valor !== undefined) figuras = cambios.valor;
          repartir(copia.aplicar(cambios));
        });
        repartir(copia.filas());
      },
      rechazar: fallar,
    });
  }

  /**
   * The core ends every live query when the user signs out or another signs in, so that nothing
   * reaches this page under the access of the one before. The screens still reading a query keep
   * what they show; after a sign-in each is asked again, as the new user (a query that user may
   * not read fails as any refusal does).
   */
  private alCambiarSesion(datos: Json) {
    const evento = typeof datos === 'object' && datos !== null && !Array.isArray(datos) ? datos.evento : null;
    if (evento !== 'SIGNED_OUT' && evento !== 'SIGNED_IN') return;
    this.consultas.clear();
    for (const [clave, c] of this.compartidas) {
      if (c.cerrada) continue;
      c.sub = null;
      c.vez++;
      if (evento === 'SIGNED_IN') this.abrirConsulta(c.consulta, c.params, clave, c);
    }
  }

  private soltarConsulta(consulta: string, sub: string) {
    // Nothing waits on this answer: the page no longer shows the query, and the core also
    // drops every subscription of a page whose connection closes.
    this.enviar('desuscribir', { sub }).catch((e) => console.warn(`desuscribir ${consulta}:`, e));
  }

  private pedir(cmd: string, args: Record<string, unknown>, pendiente: Pendiente) {
    this.listo.then(() => {
      if (this.cerrada) {
        pendiente.rechazar(new Error('Se perdió la conexión con el programa.'));
        return;
      }
      const id = this.siguienteId++;
      this.pendientes.set(id, pendiente);
      this.transporte.enviar(JSON.stringify({ id, cmd, args }));
    }, pendiente.rechazar);
  }

  private recibir(texto: string) {
    const m = normalizar(texto);
    if (!m) return;
    if ('evento' in m) {
      if (m.evento === 'consulta') this.aplicarConsulta(m.datos);
      if (m.evento === 'sesion') this.alCambiarSesion(m.datos);
      for (const oyente of this.oyentes.get(m.evento) ?? []) {
        try {
          oyente(m.datos);
        } catch (e) {
          console.error(`oyente de ${m.evento}:`, e);
        }
      }
      return;
    }
    const pendiente = this.pendientes.get(m.id);
    if (!pendiente) return;
    this.pendientes.delete(m.id);
    if (m.ok) pendiente.resolver(m.valor);
    else pendiente.rechazar(new Error(m.error));
  }

  private aplicarConsulta(datos: Json) {
    if (typeof datos !== 'object' || datos === null || Array.isArray(datos) || typeof datos.sub !== 'string') return;
    const aplicar = this.consultas.get(datos.sub);
    if (!aplicar) return;
    try {
      aplicar(datos as CambiosConsulta);
    } catch (e) {
      console.error(`consulta ${datos.sub}:`, e);
    }
  }

  private cerrado() {
    this.cerrada = true;
    for (const { rechazar } of this.pendientes.values()) rechazar(new Error('Se perdió la conexión con el programa.'));
    this.pendientes.clear();
    this.consultas.clear();
    this.compartidas.clear();
  }
}

// The page's one connection, opened at its first use.
let instancia: Puente | null = null;
function puente(): Puente {
  return (instancia ??= new Puente(enHost ? new TransporteWebChannel() : new TransporteWebSocket()));
}

/** Runs a command of the contract; rejects with the core's (or host's) Spanish error text. */
export const enviar = <C extends NombreComando>(cmd: C, ...[args]: ArgsDeLlamada<C>): Promise<ValorDe<C>> =>
  puente().enviar<ValorDe<C>>(cmd, (args ?? {}) as Record<string, unknown>);
/** Listens to an event of the contract; returns the function that stops listening. */
export const on = <E extends NombreEvento>(evento: E, oyente: (datos: DatosDe<E>) => void) =>
  puente().on(evento, oyente as Oyente);
/** A live query of the contract: its rows (or computed value) now and at every change, or why it failed. */
export const suscribir = <Q extends NombreConsulta>(
  consulta: Q,
  params: ParamsDe<Q>,
  alRecibir: (resultado: NonNullable<ResultadoDe<Q>>) => void,
  alFallar: (e: Error) => void,
) => puente().suscribir(consulta, params as Record<string, unknown>, alRecibir as (resultado: Json) => void, alFallar);

/**
 * A random UUID (v4), also where the page's crypto.randomUUID is not offered: the key that
 * lets the core and the backend keep a record sent twice once.
 */
export function nuevoId(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}
