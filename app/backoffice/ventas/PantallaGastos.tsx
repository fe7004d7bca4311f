// Fixed expenses: the form queues one (the core reads the amount and checks the period), the
// table shows every period, the heading the total of the period typed.
import { useEffect, useState } from 'preact/hooks';

import { enviar, nuevoId } from '../../puente/cliente';
import { fmt } from '../../rules/formato';
import { largos } from '../../rules/vocabulario';
import { useMensaje } from '../../inventario/vista';
import { avisosDeEfecto } from '../../shell/fallos';
import { useConsulta } from '../../shell/useConsulta';
import { useEnvio } from '../../shell/useEnvio';
import { RechazadosDe } from '../../shell/Rechazados';
import './ventas.css';

const categorias = ['alquiler', 'agua', 'luz', 'internet', 'impuestos', 'sueldos', 'contador', 'otros'];
const conMayuscula = (t: string | null) => (t ? t.charAt(0).toUpperCase() + t.slice(1) : '');

export interface Gasto {
  id: string;
  categoria: string | null;
  descripcion: string | null;
  monto: number;
  periodo: string | null;
  por_subir: number;
  error: string | null; // refused by the backend: listed, in no total
}

export function PantallaGastos() {
  const [categoria, setCategoria] = useState('otros');
  const [descripcion, setDescripcion] = useState('');
  const [monto, setMonto] = useState('');
  const [periodo, setPeriodo] = useState('');
  const { ocupado: guardando, correr } = useEnvio();
  const [id, setId] = useState(nuevoId);
  const [mensaje, mostrar] = useMensaje();

  useEffect(() => {
    const avisos = avisosDeEfecto();
    enviar('periodoGastos')
      .then((p) => avisos.vivo() && setPeriodo((actual) => actual || p))
      .catch(avisos.fallo('No se pudo leer el período actual'));
    return avisos.soltar;
  }, []);

  const gastos = useConsulta('listaGastos');
  const total = useConsulta('totalGastos', { periodo })[0]?.total ?? 0;

  async function guardar(e: Event) {
    e.preventDefault();
    await correr(async () => {
      await enviar('registrarGasto', { id, categoria, descripcion, monto, periodo });
      setDescripcion('');
      setMonto('');
      setId(nuevoId());
      mostrar('Gasto guardado · se registra al reconectar ✓', 3000);
    }, (t) => mostrar(t, 2500));
  }

  return (
    <section class="contenido-seccion bo">
      <header class="bo-cabecera">
        <div>
          <h2>Gastos</h2>
          <p class="texto-suave">
            Gastos del periodo {periodo}: <b class="bo-cifra">{fmt(total)}</b>
          </p>
        </div>
      </header>
      <RechazadosDe tipos={['gasto']} />
      <form class="bo-panel bo-form" noValidate onSubmit={guardar}>
        <h3>Registrar gasto</h3>
        <div class="bo-rejilla">
          <label class="bo-etiqueta">
            <span>Categoría</span>
            <select class="bo-campo" value={categoria} onChange={(e) => setCategoria(e.currentTarget.value)}>
              {categorias.map((c) => (
                <option key={c} value={c}>
                  {conMayuscula(c)}
                </option>
              ))}
            </select>
          </label>
          <label class="bo-etiqueta">
            <span>Descripción</span>
            <input
              class="bo-campo"
              value={descripcion}
              maxLength={largos.texto}
              placeholder='Ej. "Luz de octubre"'
              onInput={(e) => setDescripcion(e.currentTarget.value)}
            />
          </label>
          <label class="bo-etiqueta">
            <span>Monto</span>
            <input
              class="bo-campo"
              inputMode="decimal"
              autoComplete="off"
              value={monto}
              placeholder="0"
              onInput={(e) => setMonto(e.currentTarget.value)}
            />
          </label>
          <label class="bo-etiqueta">
            <span>Periodo</span>
            <input
              class="bo-campo"
              value={periodo}
              placeholder="YYYY-MM"
              onInput={(e) => setPeriodo(e.currentTarget.value)}
            />
          </label>
        </div>
        {mensaje && <p class="bo-mensaje">{mensaje}</p>}
        <button type="submit" class="bo-boton" disabled={guardando}>
          {guardando ? 'Guardando…' : 'Guardar gasto'}
        </button>
      </form>
      <div class="bo-panel bo-tabla-caja">
        {gastos.length === 0 ? (
          <p class="texto-suave bo-vacio">Sin gastos registrados.</p>
        ) : (
          <table class="bo-tabla">
            <thead>
              <tr>
                <th>Periodo</th>
                <th>Categoría</th>
                <th>Descripción</th>
                <th class="num">Monto</th>
              </tr>
            </thead>
            <tbody>
              {gastos.map((g) => (
                <tr key={g.id}>
                  <td>{g.periodo}</td>
                  <td>
                    {conMayuscula(g.categoria)}
                    {g.por_subir ? <span class="bo-etiqueta-chica bo-ambar">por subir</span> : null}
                    {g.error ? <span class="bo-etiqueta-chica bo-rosa">rechazado</span> : null}
                  </td>
                  <td>{g.descripcion || '—'}</td>
                  <td class="num">{fmt(g.monto)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </div>
    </section>
  );
}
