#!/usr/bin/env bash
# Instala, por apt-get, os pacotes Debian 12 que faltam para compilar, rodar e testar o caixa.
set -euo pipefail
pacotes=(
  build-essential cmake ninja-build pkg-config git
  libsdl2-dev libcairo2-dev libpango1.0-dev libfontconfig-dev fonts-open-sans fonts-dejavu-core
  libjpeg-dev zlib1g-dev libcurl4-openssl-dev libssl-dev openssl
  nlohmann-json3-dev libcups2-dev libcpp-httplib-dev libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev zbar-tools
  libx11-dev xvfb xdotool x11-utils xauth xclip imagemagick curl jq
  cups-daemon cups-client socat
)
faltam=()
for p in "${pacotes[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || faltam+=("$p")
done
if [ ${#faltam[@]} -gt 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "Faltam pacotes do Debian (${faltam[*]}) e não há sudo para instalá-los: instale-os como root com" \
        "su -c 'bash $(cd "$(dirname "$0")" && pwd)/deps.sh' e rode este comando de novo (ou instale o sudo e" \
        "dê a este usuário o direito de usá-lo)." >&2
      exit 1
    fi
    sudo_cmd=(sudo)
  fi
  # O sudo limpa o ambiente: a variável vai pelo env, senão o apt faria perguntas.
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${faltam[@]}"
fi
