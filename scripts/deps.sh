#!/usr/bin/env bash
# Instala, por apt-get, os pacotes Debian 12 que faltam para compilar, rodar e testar o caixa.
set -euo pipefail
pacotes=(
  build-essential cmake ninja-build pkg-config git
  libsdl2-dev libcairo2-dev libpango1.0-dev libfontconfig-dev fonts-open-sans
  libjpeg-dev zlib1g-dev libcurl4-openssl-dev libssl-dev openssl
  nlohmann-json3-dev libcups2-dev libcpp-httplib-dev libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev zbar-tools
  libx11-dev xvfb xdotool x11-utils xauth imagemagick curl jq
  cups-daemon cups-client
)
faltam=()
for p in "${pacotes[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || faltam+=("$p")
done
if [ ${#faltam[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${faltam[@]}"
fi
