// A fila de envio: a pasta "fila" dos dados, onde espera tudo o que tem de chegar ao servidor (abertura,
// movimentos e fechamento do turno, vendas). Aqui ficam a pasta, a ordem em que ela é lida, a leitura dos
// registros, as mudanças para "enviadas" e "corrompidas", as marcas ".ok", o "local" das vendas e a contagem
// das vendas que esperam. O turno e o fim da venda gravam nela; o enviador a esvazia.
#pragma once
#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// ---- a pasta ----

// A pasta "fila" da pasta de dados, com a barra final; criada a cada chamada.
std::string PastaFila();
// A mesma quando dá para gravar nela; vazio quando não.
std::string PastaFilaGravavel();
// Os arquivos "*<extensao>" direto na pasta (a extensão sem diferença de maiúsculas), em ordem de nome sem
// diferença de maiúsculas (no empate, a do nome exato). Todo leitor da fila a lê nesta ordem.
std::vector<std::string> ListarFila(const std::string &pasta, std::string_view extensao);
// O nome do arquivo de um caminho, e a pasta dele com a barra final.
std::string NomeDe(const std::string &caminho);
std::string PastaDe(const std::string &caminho);
// Onde fica a venda depois de subir: "<pasta>/enviadas/<nome>".
std::string CaminhoEnviada(const std::string &caminho);

// ---- os registros ----

// Um registro da fila, lido e regravado na ordem das próprias chaves (os corpos enviados saem na mesma ordem).
using TRegistroFila = nlohmann::ordered_json;

// 1 = objeto lido; 0 = não abriu; -1 = não é um objeto JSON (ou grande demais para ser registro da fila).
int LerRegistroFila(const std::string &caminho, TRegistroFila &registro);
// O texto gravado: o registro numa linha, seguido de quebra de linha. Texto que não é UTF-8 (um nome digitado de
// outra fonte) vira U+FFFD em vez de impedir a gravação.
std::string TextoRegistroFila(const TRegistroFila &registro);
// Os campos de um registro lido: ausente, nulo ou de outro tipo vale "", 0, objeto vazio ou lista vazia.
std::string CampoTexto(const TRegistroFila &o, const char *chave);
double CampoNumero(const TRegistroFila &o, const char *chave);
const TRegistroFila &CampoObjeto(const TRegistroFila &o, const char *chave);
const TRegistroFila &CampoLista(const TRegistroFila &o, const char *chave);

// ---- mudanças ----

// A trava da fila: segura toda leitura-alteração-escrita e toda mudança de pasta de um arquivo de venda, porque o
// fio do enviador e a tela mexem na mesma venda. Recursiva: o envio da venda grava o "local" por dentro.
std::recursive_mutex &TravaFila();
// Move para "enviadas" sem substituir: o próprio nome, senão "<nome>.<tick>". destino: onde ficou.
bool MoverParaEnviadas(const std::string &caminho, std::string &destino, std::string &erro);
// Separa um arquivo estragado em "corrompidas", como "<nome>.<tick>".
bool SepararCorrompido(const std::string &caminho, std::string &erro);
// A marca "<caminho>.ok" de um registro do turno que o servidor já tem; ele fica na fila e é pulado.
bool MarcarEnviado(const std::string &caminho);
bool JaEnviado(const std::string &caminho);

// Grava um texto no objeto "local" de uma venda, na fila ou já em "enviadas", sob a trava da fila; sem "local",
// ele entra no lugar dele (antes de "status_fila"). Nunca recria um arquivo que sumiu; false (e registro) quando
// não achou ou não gravou.
bool GravarLocal(const std::string &caminho, const std::string &chave, const std::string &valor);

// Vendas esperando na fila; com idadeMinima > 0 (segundos), só as criadas há pelo menos esse tempo. A criação
// de uma venda é a mais antiga vista com o mesmo nome: regravar a venda (a marca antes de cada envio) cria um
// arquivo novo, e a venda que não sobe sumiria da contagem a cada tentativa.
int ContarPendentes(int idadeMinima);
