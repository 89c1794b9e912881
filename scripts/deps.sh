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
  cups-daemon cups-client socat locales
)
faltam=()
for p in "${pacotes[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || faltam+=("$p")
done
# A localidade pt_BR.UTF-8 (os testes da vírgula decimal) é gerada só quando falta.
tem_pt_br() { locale -a 2>/dev/null | grep -qiE '^pt_BR\.utf-?8$'; }
if [ ${#faltam[@]} -eq 0 ] && tem_pt_br; then
  exit 0
fi
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "Faltam pacotes do Debian (${faltam[*]:-nenhum}) ou a localidade pt_BR.UTF-8 e não há sudo para" \
      "instalá-los: rode como root su -c 'bash $(cd "$(dirname "$0")" && pwd)/deps.sh' e este comando de novo" \
      "(ou instale o sudo e dê a este usuário o direito de usá-lo)." >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi
if [ ${#faltam[@]} -gt 0 ]; then
  # O sudo limpa o ambiente: a variável vai pelo env, senão o apt faria perguntas.
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${faltam[@]}"
fi
if ! tem_pt_br; then
  # Liga a linha (comentada no locale.gen do Debian, ou que falta) e gera as localidades ligadas.
  if grep -qE '^#? *pt_BR\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    "${sudo_cmd[@]}" sed -i -E 's/^# *(pt_BR\.UTF-8 UTF-8)/\1/' /etc/locale.gen
  else
    echo "pt_BR.UTF-8 UTF-8" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  fi
  "${sudo_cmd[@]}" locale-gen >/dev/null
  tem_pt_br || { echo "A localidade pt_BR.UTF-8 não foi gerada (locale-gen)." >&2; exit 1; }
fi
