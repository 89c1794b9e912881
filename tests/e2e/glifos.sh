# Conferência de glifos nas capturas das telas de ponta a ponta (fonte: source glifos.sh).
#
# glifo <png> <x> <y> <largura> <altura>: o primeiro desenho (grupo de colunas com tinta, da esquerda) do recorte.
# Imprime "faixas altura largura moldura": faixas de linhas com tinta separadas por linhas limpas; moldura 1 quando
# as duas colunas e as duas linhas da borda do desenho têm tinta quase de ponta a ponta (o quadradinho de um
# caractere sem fonte).
glifo() {
  convert "$1" -crop "$4x$5+$2+$3" +repage -colorspace gray -depth 8 txt:- 2>/dev/null | awk '
    NR == 1 { next }
    {
      split($1, p, /[,:]/); x = p[1] + 0; y = p[2] + 0
      v = $2; gsub(/[()]/, "", v); split(v, c, ","); v = c[1] + 0
      if (x == 0 && y == 0) fundo = v
      g[x, y] = v; if (x > W) W = x; if (y > H) H = y
    }
    END {
      # tinta: o que se afasta do fundo mais que um terço do contraste do recorte (a suavização entra)
      m = 0
      for (x = 0; x <= W; x++) for (y = 0; y <= H; y++) { d = g[x, y] - fundo; if (d < 0) d = -d; if (d > m) m = d }
      corte = m * 0.35; if (corte < 30) corte = 30
      for (x = 0; x <= W; x++) for (y = 0; y <= H; y++) { d = g[x, y] - fundo; t[x, y] = (d > corte || d < -corte) }
      # o primeiro grupo de colunas com tinta: termina em duas colunas limpas seguidas
      x0 = -1; vazias = 0
      for (x = 0; x <= W; x++) {
        n = 0; for (y = 0; y <= H; y++) n += t[x, y]
        if (n > 0) { if (x0 < 0) x0 = x; x1 = x; vazias = 0 } else if (x0 >= 0 && ++vazias >= 2) break
      }
      if (x0 < 0) { print "0 0 0 0"; exit }
      y0 = -1
      for (y = 0; y <= H; y++) { n = 0; for (x = x0; x <= x1; x++) n += t[x, y]; if (n) { if (y0 < 0) y0 = y; y1 = y } }
      faixas = 0; antes = 0
      for (y = y0; y <= y1; y++) { n = 0; for (x = x0; x <= x1; x++) n += t[x, y]; if (n && !antes) faixas++; antes = n > 0 }
      a = y1 - y0 + 1; l = x1 - x0 + 1
      # bordas: as duas colunas (linhas) de fora juntas, por causa da suavização
      ce = cd = lt = lb = 0
      for (y = y0; y <= y1; y++) { ce += t[x0, y] || t[x0 + 1, y]; cd += t[x1, y] || t[x1 - 1, y] }
      for (x = x0; x <= x1; x++) { lt += t[x, y0] || t[x, y0 + 1]; lb += t[x, y1] || t[x, y1 - 1] }
      moldura = a >= 8 && l >= 6 && ce >= 0.8 * a && cd >= 0.8 * a && lt >= 0.8 * l && lb >= 0.8 * l
      print faixas, a, l, moldura
    }'
}
