#!/usr/bin/env bash
# The release package installs the program into the folder it is told, after the process
# it waits for has ended, and replaces an older installation whole.
set -euo pipefail
raiz="$1"; build="$2"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
paquete="$("$raiz/scripts/empaquetar" "$build" "$tmp/salida" | tail -n 1)"
[ -x "$paquete" ] || { echo "no se creó el paquete"; exit 1; }
case "$paquete" in *murendal-local-*-linux-x86_64.run) ;; *) echo "nombre inesperado: $paquete"; exit 1 ;; esac

mkdir -p "$tmp/destino" && echo viejo > "$tmp/destino/sobrante"
sleep 1 & espera=$!
"$paquete" --esperar-pid "$espera" --destino "$tmp/destino" --no-iniciar
kill -0 "$espera" 2>/dev/null && { echo "no esperó al proceso"; exit 1; }
cmp "$tmp/destino/murendal-local" "$build/host/murendal-local" || { echo "el programa instalado difiere"; exit 1; }
[ ! -e "$tmp/destino/sobrante" ] || { echo "quedó la instalación anterior"; exit 1; }
echo "1 passed, 0 failed"
