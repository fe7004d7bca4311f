// The page's side of the bridge to the C++ core. One message format over two transports:
// Qt WebChannel inside the program, a WebSocket on loopback in browser mode.
// Every incoming message passes `normalizar` before anything reads it.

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
      socket.onopen = () => resolver();
      socket.onerror = () => rechazar(new Error('No se pudo conectar con el programa.'));
      socket.onmessage = (e) => alRecibir(e.data);
      socket.onclose = alCerrar;
    });
  }
  enviar(texto: string) {
    this.socket?.send(texto);
  }
}

type Oyente = (datos: Json) => void;

export class Puente {
  private siguienteId = 1;
  private pendientes = new Map<number, { resolver: (v: Json) => void; rechazar: (e: Error) => void }>();
  private oyentes = new Map<string, Set<Oyente>>();
  private listo: Promise<void>;

  constructor(private transporte: Transporte) {
    this.listo = transporte.conectar(
      (texto) => this.recibir(texto),
      () => this.cerrado(),
    );
  }

  /** Runs a command of the core (or of the host); rejects with the Spanish error text. */
  async enviar<T = Json>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    await this.listo;
    const id = this.siguienteId++;
    return new Promise<T>((resolver, rechazar) => {
      this.pendientes.set(id, { resolver: resolver as (v: Json) => void, rechazar });
      this.transporte.enviar(JSON.stringify({ id, cmd, args }));
    });
  }

  /** Listens to an event of the core or host; returns the function that stops listening. */
  on(evento: string, oyente: Oyente): () => void {
    let conjunto = this.oyentes.get(evento);
    if (!conjunto) this.oyentes.set(evento, (conjunto = new Set()));
    conjunto.add(oyente);
    return () => conjunto!.delete(oyente);
  }

  /** Subscribes to a named live query; `alRecibir` gets the rows now and at every change. */
  suscribir(consulta: string, params: Record<string, unknown>, alRecibir: (filas: Json[]) => void): () => void {
    let sub: number | null = null;
    let activo = true;
    const quitar = this.on('consulta', (datos) => {
      const d = datos as { sub?: number; filas?: Json[] } | null;
      if (activo && d && d.sub === sub && Array.isArray(d.filas)) alRecibir(d.filas);
    });
    this.enviar<{ sub: number; filas: Json[] }>('suscribir', { consulta, params })
      .then((r) => {
        if (!activo) {
          void this.enviar('desuscribir', { sub: r.sub }).catch(() => {});
          return;
        }
        sub = r.sub;
        alRecibir(r.filas);
      })
      .catch((e) => console.warn(`consulta ${consulta}:`, e));
    return () => {
      activo = false;
      quitar();
      if (sub !== null) void this.enviar('desuscribir', { sub }).catch(() => {});
    };
  }

  private recibir(texto: string) {
    const m = normalizar(texto);
    if (!m) return;
    if ('evento' in m) {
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

  private cerrado() {
    for (const { rechazar } of this.pendientes.values()) rechazar(new Error('Se perdió la conexión con el programa.'));
    this.pendientes.clear();
  }
}

// The page's one connection, opened at its first use.
let instancia: Puente | null = null;
function puente(): Puente {
  return (instancia ??= new Puente(enHost ? new TransporteWebChannel() : new TransporteWebSocket()));
}

export const enviar = <T = Json>(cmd: string, args: Record<string, unknown> = {}) => puente().enviar<T>(cmd, args);
export const on = (evento: string, oyente: Oyente) => puente().on(evento, oyente);
export const suscribir = (consulta: string, params: Record<string, unknown>, alRecibir: (filas: Json[]) => void) =>
  puente().suscribir(consulta, params, alRecibir);
