// Os fios de trabalho que uma unidade solta (um pedido ao celular, uma cobrança) e junta depois que acabam, sem o
// fio da tela esperar por nenhum. Só um fio mexe no conjunto; cada fio solto marca sozinho o próprio fim.
#pragma once
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <thread>

class TFiosSoltos {
public:
  TFiosSoltos() = default;
  TFiosSoltos(const TFiosSoltos &) = delete;
  TFiosSoltos &operator=(const TFiosSoltos &) = delete;
  ~TFiosSoltos() { JuntarTodos(); }

  void Soltar(std::function<void()> corpo);
  // Junta os que já acabaram; nunca espera.
  void JuntarAcabados();
  // Espera todos acabarem.
  void JuntarTodos();
  // Espera até o limite; os que passam dele são largados e seguem sozinhos (só podem dividir o que nunca é
  // liberado). true quando todos acabaram a tempo.
  bool JuntarAte(int limiteMs);
  bool Vazio() const { return fios_.empty(); }
  // Os soltos que ainda não acabaram, os largados inclusive.
  int Vivos() const { return vivos_->load(); }

private:
  struct TFio {
    std::thread fio;
    std::shared_ptr<std::atomic<bool>> acabou;
  };
  std::list<TFio> fios_;
  // Dividido com cada fio: um largado ainda o decrementa depois que o conjunto se foi.
  std::shared_ptr<std::atomic<int>> vivos_ = std::make_shared<std::atomic<int>>(0);
};
