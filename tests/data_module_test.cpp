// The host library's MNDC file and its file manager: the records a result
// hands over ready in memory and those it fetches one at a time come out in
// one order, one record per fetch.
#include <gtest/gtest.h>

#include <span>
#include <variant>
#include <vector>

#include "host/data_module.hpp"
#include "tests/fixture.hpp"

namespace pgdta::testing {
namespace {

// A result that answers in the steps it is given: a run of records ready at
// once, or one record for next().
class Scripted final : public host::MndcResult {
 public:
  using Step = std::variant<std::vector<host::MNDC>, host::MNDC>;
  explicit Scripted(std::vector<Step> steps) : steps_(std::move(steps)) {}

  std::span<const host::MNDC> take_ready() noexcept override {
    if (at_ == steps_.size() || !std::holds_alternative<std::vector<host::MNDC>>(steps_[at_])) return {};
    return std::get<std::vector<host::MNDC>>(steps_[at_++]);
  }
  bool next(host::MNDC& into) noexcept override {
    if (at_ == steps_.size() || !std::holds_alternative<host::MNDC>(steps_[at_])) return false;
    into = std::get<host::MNDC>(steps_[at_++]);
    return true;
  }

 private:
  std::vector<Step> steps_;
  std::size_t at_ = 0;
};

host::MNDC row(host::Date d) {
  host::MNDC r;
  r.FECHA = d;
  r.VALOR = d / 2.0;
  r.ORIGEN = "USD";
  return r;
}

// Every request gets a fresh result of the same script.
class ScriptedStore final : public host::Store {
 public:
  std::vector<Scripted::Step> steps;
  bool rewrite(const host::MSP&) noexcept override { return true; }
  bool add(const host::RRU&) noexcept override { return true; }
  bool append(const host::TAB_N&) noexcept override { return true; }
  std::unique_ptr<host::MndcResult> query(std::string_view, host::SqlRefusal&) noexcept override {
    return std::make_unique<Scripted>(steps);
  }
  std::string setting(std::string_view, std::string_view fallback, std::string_view,
                      std::string_view) noexcept override {
    return std::string(fallback);
  }
  double balance(std::string_view, std::string_view) noexcept override { return 0.0; }
};

class MndcFetch : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    scripted.steps = {std::vector{row(1), row(2)}, row(3), std::vector<host::MNDC>{}, row(4),
                      std::vector{row(5), row(6), row(7)}, row(8)};
    host::set_store(&scripted);
  }
  std::vector<host::Date> fetch_all() {
    std::vector<host::Date> days;
    while (t.ACCESS_MNDC.next() == 0) days.push_back(t.MNDC.FECHA);
    return days;
  }
  ScriptedStore scripted;
  host::ThreadInstances& t = host::this_thread();
};

TEST_F(MndcFetch, RecordsReadyAndRecordsFetchedOneByOneComeInTheirOrder) {
  t.MNDC_file.send("SELECT");
  EXPECT_EQ(fetch_all(), (std::vector<host::Date>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(t.MNDC.VALOR, 4.0);
  EXPECT_EQ(t.ACCESS_MNDC.next(), 1);  // it stays at its end
}

TEST_F(MndcFetch, ANewRequestOrACloseLeavesNothingOfTheResultBefore) {
  t.MNDC_file.send("SELECT");
  ASSERT_EQ(t.ACCESS_MNDC.next(), 0);  // 1; 2 is ready and not fetched
  t.MNDC_file.send("SELECT");
  EXPECT_EQ(fetch_all(), (std::vector<host::Date>{1, 2, 3, 4, 5, 6, 7, 8}));

  t.MNDC_file.send("SELECT");
  ASSERT_EQ(t.ACCESS_MNDC.next(), 0);
  t.MNDC_file.close();
  EXPECT_EQ(t.ACCESS_MNDC.next(), 1);
}

}  // namespace
}  // namespace pgdta::testing
