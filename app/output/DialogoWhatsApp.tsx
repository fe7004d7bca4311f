// Sends a ticket or a quote to the customer's WhatsApp (whatsapp.ts opens it); the
// cashier only presses "Enviar" in WhatsApp.
import { MessageCircle } from 'lucide-preact';
import { useState } from 'preact/hooks';

import { Dialogo } from '../shell/Dialogo';
import type { TicketVenta } from './registros';
import { abrirWhatsApp } from './whatsapp';
import './salida.css';

interface Props {
  ticket?: TicketVenta | null;
  texto?: string | null;
  titulo?: string;
  telefonoInicial?: string;
  pais: 'CL' | 'VE';
  onClose: () => void;
}

export function DialogoWhatsApp({
  ticket,
  texto,
  titulo = 'Enviar ticket por WhatsApp',
  telefonoInicial = '',
  pais,
  onClose,
}: Props) {
  const [telefono, setTelefono] = useState(telefonoInicial);
  const [error, setError] = useState<string | null>(null);
  const [abriendo, setAbriendo] = useState(false);

  const abrir = async () => {
    setAbriendo(true);
    const fallo = await abrirWhatsApp({ telefono, pais, ticket, texto });
    setAbriendo(false);
    if (fallo) setError(fallo);
    else onClose();
  };

  return (
    <Dialogo titulo={titulo} onClose={onClose} ancho={360}>
      <form
        class="dialogo-whatsapp"
        onSubmit={(e) => {
          e.preventDefault();
          void abrir();
        }}
      >
        <div class="whatsapp-icono" aria-hidden="true">
          <MessageCircle size={22} />
        </div>
        <p class="texto-dialogo">Se abre WhatsApp con el comprobante listo; solo toca «Enviar».</p>
        <label class="campo">
          <span>Celular del cliente</span>
          <input
            type="tel"
            inputMode="tel"
            autoFocus
            value={telefono}
            placeholder={pais === 'CL' ? '9 1234 5678' : '0412 123 4567'}
            onInput={(e) => {
              setTelefono((e.target as HTMLInputElement).value);
              setError(null);
            }}
          />
        </label>
        {error && <p class="error-whatsapp" role="alert">{error}</p>}
        <div class="botones-dialogo">
          <button type="button" class="boton boton-secundario" onClick={onClose}>
            Cancelar
          </button>
          <button type="submit" class="boton boton-primario boton-whatsapp" disabled={abriendo}>
            Abrir WhatsApp
          </button>
        </div>
      </form>
    </Dialogo>
  );
}
