// Registro de eventos do caixa e diagnóstico da janela (o mínimo que a partida usa; o vigia de travamentos
// e a lista em memória chegam com o registro completo).
#pragma once
#include <string>

// Acrescenta "aaaa-mm-dd hh:nn:ss <texto>" a "eventos.log" na pasta de dados.
void RegistrarEvento(const std::string &texto, bool importante = false);
void RegistrarErroFundo(const std::string &texto);
// Batida de vida com o nome da atividade atual.
void SinalDeVida(const std::string &nome);
std::string AtividadeAtual();
// Linha de diagnóstico da janela, só enquanto "diag-janela.ligar" existe na pasta de dados.
void DiagJanela(const std::string &texto);
// Marca de sessão ("aberto.flag") e eventos de início e de fim limpo.
void AbrirSessao(const std::string &versao);
void FecharSessao();
