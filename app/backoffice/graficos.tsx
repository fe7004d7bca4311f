// The two drawings of the home and the reports, in plain SVG: the sales line over days and
// the inventory donut. They draw what the core computed; they work nothing out but geometry.

export interface PuntoDia {
  label: string;
  total: number;
}

/** Line path "M x,y L x,y …" of the chart's points (one decimal each). */
export function trazoVentas(semana: PuntoDia[]): { linea: string; area: string; puntos: [number, number][] } {
  const max = Math.max(1, ...semana.map((d) => d.total));
  const paso = 544 / Math.max(1, semana.length - 1);
  const puntos = semana.map((d, i): [number, number] => [8 + i * paso, 166 - (d.total / max) * 146]);
  const linea = puntos.map(([x, y], i) => `${i ? 'L' : 'M'}${x.toFixed(1)},${y.toFixed(1)}`).join(' ');
  const primero = puntos[0]?.[0] ?? 8;
  const ultimo = puntos[puntos.length - 1]?.[0] ?? 8;
  return { linea, area: `${linea} L${ultimo} 166 L${primero} 166 Z`, puntos };
}

export function GraficoVentas({ semana }: { semana: PuntoDia[] }) {
  if (semana.length < 2) return null;
  const { linea, area, puntos } = trazoVentas(semana);
  return (
    <svg class="grafico-ventas" viewBox="0 0 560 190" width="100%" height="200" role="img" aria-label="Ventas por día">
      <path d={area} fill="rgb(5 150 105)" fill-opacity="0.08" />
      <path d={linea} fill="none" stroke="rgb(4 120 87)" stroke-width="2.5" stroke-linejoin="round" stroke-linecap="round" />
      {puntos.map(([x, y], i) => (
        <circle key={i} cx={x} cy={y} r="3.5" fill="white" stroke="rgb(4 120 87)" stroke-width="2" />
      ))}
      {puntos.map(([x], i) => (
        <text key={`t${i}`} x={x} y="184" text-anchor="middle" font-size="11" fill="#9ca3af">
          {semana[i].label}
        </text>
      ))}
    </svg>
  );
}

export function DonaInventario({ enStock, bajo, agotados }: { enStock: number; bajo: number; agotados: number }) {
  const n = enStock + bajo + agotados;
  const C = 2 * Math.PI * 52;
  let previo = 0;
  const segmentos =
    n > 0
      ? ([
          [enStock, 'rgb(5 150 105)'],
          [bajo, 'rgb(251 191 36)'],
          [agotados, 'rgb(244 63 94)'],
        ] as const).map(([cuenta, color]) => {
          const largo = (cuenta / n) * C;
          const s = { largo, color, desplazamiento: -previo };
          previo += largo;
          return s;
        })
      : [];
  return (
    <svg
      class="dona-inventario"
      viewBox="0 0 140 140"
      width="144"
      height="144"
      style={{ transform: 'rotate(-90deg)' }}
      role="img"
      aria-label={`${enStock} en stock, ${bajo} con stock bajo, ${agotados} agotados`}
    >
      <circle cx="70" cy="70" r="52" fill="none" stroke="rgb(243 244 246)" stroke-width="16" />
      {segmentos.map((s, i) => (
        <circle
          key={i}
          cx="70"
          cy="70"
          r="52"
          fill="none"
          stroke={s.color}
          stroke-width="16"
          stroke-dasharray={`${s.largo} ${C - s.largo}`}
          stroke-dashoffset={s.desplazamiento}
        />
      ))}
    </svg>
  );
}
