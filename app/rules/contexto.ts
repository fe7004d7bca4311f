// The business context the core computes once per configuration and role (contextoAJson in
// rules_json.cpp); screens read these fields instead of re-deriving the access rules.
export interface ContextoNegocio {
  pais: 'CL' | 'VE';
  multiMoneda: boolean;
  iva: number;
  comprobante: 'Boleta' | 'Nota';
  rubro: string;
  tieneRubro: boolean;
  rol: 'dueno' | 'admin' | 'farmaceutico' | 'auxiliar' | 'cajero';
  jefe: boolean;
  dueno: boolean;
  conteoCiego: boolean;
  /** The 15 feature flags in the business's country. */
  funciones: Record<string, boolean>;
  /** The 33 section keys: whether this role may open each. */
  vistas: Record<string, boolean>;
}
