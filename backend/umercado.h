// Um catálogo de mercado sintético e determinístico (marcas, tamanhos, EAN-13, códigos curtos, pesados e alguns
// de código "0"): o mesmo para o servidor substituto, os testes e as medidas. Só a biblioteca padrão.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace mercado {

struct TLinha {
  std::string id, codigo, nome, unidade;
  double preco = 0;
  bool porPeso = false;
};

inline constexpr const char *kTipos[] = {
    "ARROZ TIPO 1",   "FEIJÃO CARIOCA",      "AÇÚCAR REFINADO",   "CAFÉ TORRADO",
    "LEITE INTEGRAL", "MACARRÃO ESPAGUETE",  "ÓLEO DE SOJA",      "SABÃO EM PÓ",
    "REFRIGERANTE",   "BISCOITO MAISENA",    "DETERGENTE NEUTRO", "FARINHA DE TRIGO",
    "SUCO DE UVA",    "MOLHO DE TOMATE",     "CREME DENTAL",      "PAPEL HIGIÊNICO",
    "ÁGUA MINERAL",   "CERVEJA PILSEN",      "IOGURTE NATURAL",   "QUEIJO MUÇARELA",
    "MANTEIGA",       "SAL REFINADO",        "ACHOCOLATADO",      "SHAMPOO",
    "AMACIANTE",      "ERVILHA EM CONSERVA", "MILHO VERDE",       "SARDINHA",
    "ATUM RALADO",    "GELEIA DE MORANGO"};
inline constexpr const char *kMarcas[] = {"TARVIO", "BOA MESA",   "SOL NASCENTE", "VALE VERDE", "DONA ROSA",
                                          "PRIMOR", "SÃO JOSÉ",   "BEM BOM",      "CAMPESTRE",  "ESTRELA",
                                          "AURORA", "FAZENDINHA", "DELÍCIA",      "NOBRE",      "PRATICO"};
inline constexpr const char *kTamanhos[] = {"1KG", "500G", "5KG", "2L", "350ML", "200G", "1L", "90G", "12UN", "400G"};
inline constexpr const char *kPesados[] = {"BANANA PRATA", "TOMATE",      "CEBOLA",           "BATATA INGLESA",
                                           "MAÇÃ GALA",    "PICANHA",     "ALCATRA",          "QUEIJO PRATO FATIADO",
                                           "PRESUNTO",     "PÃO FRANCÊS", "LINGUIÇA TOSCANA", "MAMÃO FORMOSA"};

inline uint64_t Misturar(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// EAN-13 a partir de 12 dígitos: o dígito verificador no fim.
inline std::string Ean13(const std::string &doze) {
  int soma = 0;
  for (size_t i = 0; i < 12; ++i)
    soma += (doze[i] - '0') * (i % 2 ? 3 : 1);
  return doze + static_cast<char>('0' + (10 - soma % 10) % 10);
}

// O produto i da loja (ids distintos por loja); a mesma entrada dá sempre a mesma linha.
inline TLinha Produto(int i, const std::string &loja = "") {
  TLinha l;
  const uint64_t h = Misturar(static_cast<uint64_t>(i));
  uint64_t hl = 1469598103934665603ull; // FNV-1a do id da loja: ids distintos por loja
  for (unsigned char c : loja)
    hl = (hl ^ c) * 1099511628211ull;
  char b[64];
  std::snprintf(b, sizeof b, "%08llx-0000-4000-8000-%012d", static_cast<unsigned long long>(hl & 0xffffffffull), i);
  l.id = b;
  constexpr int nTipos = sizeof kTipos / sizeof *kTipos, nMarcas = sizeof kMarcas / sizeof *kMarcas,
                nTam = sizeof kTamanhos / sizeof *kTamanhos, nPesados = sizeof kPesados / sizeof *kPesados;
  const int tipo = i % 20;
  if (tipo == 18) { // pesado, código de balança de 5 dígitos
    std::snprintf(b, sizeof b, "%05d", (i / 20) % 100000);
    l.codigo = b;
    l.nome = std::string(kPesados[(i / 20) % nPesados]) + " " + kMarcas[(i / 20 / nPesados) % nMarcas];
    l.unidade = "KG";
    l.porPeso = true;
  } else {
    const int k = i - i / 20;
    l.nome = std::string(kTipos[k % nTipos]) + " " + kMarcas[(k / nTipos) % nMarcas] + " " +
             kTamanhos[(k / nTipos / nMarcas) % nTam];
    const int rodada = k / (nTipos * nMarcas * nTam);
    if (rodada > 0)
      l.nome += " V" + std::to_string(rodada + 1);
    l.unidade = "UN";
    if (i % 200 == 19) {
      l.codigo = "0";
    } else if (tipo == 16 || tipo == 17) {
      l.codigo = std::to_string(1000 + i); // código interno curto
    } else {
      std::snprintf(b, sizeof b, "789%09d", i % 1000000000);
      l.codigo = Ean13(b);
    }
  }
  l.preco = static_cast<double>(99 + h % 9900) / 100; // 0,99 a 99,98
  return l;
}

} // namespace mercado
