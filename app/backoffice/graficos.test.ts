import { describe, expect, it } from 'vitest';

import { trazoVentas } from './graficos';

describe('trazoVentas', () => {
  it('places the points over the baseline, one decimal each, the area closed in full x', () => {
    const { linea, area } = trazoVentas([
      { label: 'Lun', total: 0 },
      { label: 'Mar', total: 50 },
      { label: 'Mié', total: 100 },
    ]);
    expect(linea).toBe('M8.0,166.0 L280.0,93.0 L552.0,20.0');
    expect(area).toBe('M8.0,166.0 L280.0,93.0 L552.0,20.0 L552 166 L8 166 Z');
  });

  it('draws a flat line on the baseline without sales', () => {
    const dias = Array.from({ length: 7 }, (_, i) => ({ label: String(i), total: 0 }));
    expect(trazoVentas(dias).linea.split(' ').every((p) => p.endsWith(',166.0'))).toBe(true);
  });

  it('keeps full x values when the step is fractional', () => {
    const dias = Array.from({ length: 30 }, (_, i) => ({ label: String(i + 1), total: i }));
    expect(trazoVentas(dias).area.endsWith(` L${8 + 29 * (544 / 29)} 166 L8 166 Z`)).toBe(true);
  });
});
