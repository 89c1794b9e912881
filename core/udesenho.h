// O kit de desenho que toda tela do caixa usa: as três faces de fonte, texto numa caixa, a caixa arredondada,
// preenchimentos, recorte, o cursor piscante, cores, o logo de época e as figuras suaves dos painéis.
#pragma once
#include "platform/canvas.h"
#include "platform/picture.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Retângulo de tela: direita e base exclusivas.
struct TRect {
  int Left, Top, Right, Bottom;
};

// O ponto (x, y) cai no retângulo.
inline bool Dentro(const TRect &r, int x, int y) {
  return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

struct TPontoF {
  double X, Y;
};

// Cores são 0xRRGGBB; SemCor é o "nenhuma cor" (sem borda, sem preenchimento).
using TCor = uint32_t;
constexpr TCor SemCor = 0x1FFFFFFF;

enum class TAlinha { Esquerda, Centro, Direita };

using TCanvas = plat::Canvas;

// As três faces escolhidas na partida (EscolherFontes).
extern std::string FonteNormal, FonteSemi, FonteLeve;

void EscolherFontes();
// Semi: a face semi (negrito quando a semi é a própria normal); Negrito: a normal em negrito; Leve: a face leve.
enum class TEstiloFonte { Normal, Semi, Negrito, Leve };
void DefinirFonte(TCanvas &c, int tamanho, TEstiloFonte estilo, TCor cor);
int LarguraTexto(TCanvas &c, std::string_view texto);
void DesenharTexto(TCanvas &c, const TRect &r, std::string_view texto, TAlinha alinha, bool reticencias);
void DesenharTextoQuebrado(TCanvas &c, const TRect &r, std::string_view texto, TAlinha alinha);
// Uma linha na fonte e na cor (0xRRGGBB) dadas, com reticências quando não cabe: o texto de todo painel.
void EscreverTexto(TCanvas &c, const TRect &r, std::string_view texto, int tamanho, TEstiloFonte estilo, uint32_t rgb,
                   TAlinha alinha = TAlinha::Esquerda);
// Testes: com uma lista posta, cada texto que as duas acima desenham neste fio também entra nela (nullptr desliga).
void DefinirTextosDesenhados(std::vector<std::string> *lista);
// Testes: com uma lista posta, cada texto que as três acima não desenham inteiro (cortado com "…", ou quebrado em
// mais linhas do que cabem no retângulo) também entra nela.
void DefinirTextosCortados(std::vector<std::string> *lista);
// Caixa arredondada: a borda é o anel entre o preenchimento externo (cor da borda) e o interno.
void DesenharCaixa(TCanvas &c, const TRect &r, int raio, int borda, TCor corBorda, TCor corFundo);
void PreencherRetangulo(TCanvas &c, const TRect &r, TCor cor);
void PreencherTranslucido(TCanvas &c, const TRect &r, TCor cor, int opacidade);
void RecortarRetangulo(TCanvas &c, int esquerda, int topo, int direita, int base);
void SoltarRecorte(TCanvas &c);
int MeiaAltura(const TRect &r);

TCor CorRgb(uint32_t rgb);
// fator 1 mantém a cor, 0 dá branco.
TCor ClarearCor(TCor cor, double fator);

// O cursor pisca pela contagem de ticks: visível nos primeiros 550 ms de cada segundo.
bool CursorVisivel();
void DesenharCursor(TCanvas &c, int x, int yCentro, TCor cor, int altura);
// O cursor no meio da altura de um campo (a linha de digitação de um painel).
void DesenharCursor(TCanvas &c, int x, const TRect &campo, TCor cor, int altura);

// Bytes do recurso embutido de nome dado, ou vazio (gerado na compilação a partir de core/recursos/*.png).
std::string_view RecursoEmbutido(std::string_view nome);
bool CarregarLogoRecurso(plat::Picture &imagem, std::string_view nome);

// ---- figuras suaves (SemCor no preenchimento ou na borda omite essa parte) ----
void ElipseSuave(TCanvas &c, double esquerda, double topo, double direita, double base, TCor preenchimento, TCor borda,
                 double larguraCaneta);
void LinhaSuave(TCanvas &c, double x1, double y1, double x2, double y2, TCor cor, double larguraCaneta);
void PoligonoSuave(TCanvas &c, const std::vector<TPontoF> &pontos, TCor preenchimento, TCor borda,
                   double larguraCaneta);
void PolilinhaSuave(TCanvas &c, const std::vector<TPontoF> &pontos, TCor cor, double larguraCaneta);
// 1 + 3n pontos.
void BezierSuave(TCanvas &c, const std::vector<TPontoF> &pontos, TCor cor, double larguraCaneta);
void RetanguloArredondadoSuave(TCanvas &c, double esquerda, double topo, double direita, double base, double raio,
                               TCor preenchimento, TCor borda, double larguraCaneta);
// Preenche [esquerda, direita) × [topo, base) arredondado, sem contorno; nada quando vazio.
void PreencheArredondadoSuave(TCanvas &c, double esquerda, double topo, double direita, double base, double raio,
                              TCor cor);
// Ângulos em graus, no sentido horário a partir das 3 horas.
void ArcoSuave(TCanvas &c, double esquerda, double topo, double direita, double base, double inicio, double varredura,
               TCor cor, double larguraCaneta);
