#pragma once
// The loans page: loans found by number or employee, filtered by payroll
// type, employee and status, a page of them at a time, each with where it
// stands as `pgdta loans` shows it.
#include "store/database.hpp"
#include "web/pages/page_content.hpp"

namespace app::web {

// Loans shown on a page unless `per` says otherwise, and at most.
inline constexpr int kLoansPerPage = 50;
inline constexpr int kMostLoansPerPage = 500;

// Parameters: q (part of the loan number or the employee, any case), employee
// (exactly), payroll (TNM.ID), state (active, paid off, not started, written
// off), page (from 1), per (loans a page).
PageContent loans_page(store::Database& db, const PageParameters& parameters);

}  // namespace app::web
