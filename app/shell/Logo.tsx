// The program's logo, at three heights; `light` turns it white for dark backgrounds.
const alturas = { sm: 24, md: 30, lg: 42 } as const;

interface Props {
  size?: keyof typeof alturas;
  light?: boolean;
}

export function Logo({ size = 'md', light = false }: Props) {
  return (
    <img
      class={light ? 'logo logo-claro' : 'logo'}
      src="/logo-murendal.png"
      alt="Murendal"
      style={{ height: `${alturas[size]}px` }}
    />
  );
}
