#include "db/schema_setup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "db/bootstrap_sql.hpp"
#include "db/pg.hpp"
#include "pg_cluster.hpp"

namespace korvani::cloud::db {
namespace {

using testing::create_database;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::open;
using testing::scalar;

// Two migrations where the second needs the first: applying them out of order fails.
const std::vector<SqlFile> kMigrations = {
    {"0001_items.sql", "CREATE TABLE public.items (id int PRIMARY KEY, name text NOT NULL);"},
    {"0002_item_seed.sql",
     "INSERT INTO public.items VALUES (1, 'first');\nALTER TABLE public.items ADD price int;"},
};

std::vector<std::string> recorded(PGconn* conn) {
  const Result result =
      exec(conn, "SELECT name FROM korvani_meta.schema_migrations ORDER BY applied_at, name");
  std::vector<std::string> names;
  for (int row = 0; row < rows(result); ++row) names.push_back(get_text(result, row, 0));
  return names;
}

TEST(SchemaSetup, AppliesPlatformSchemaAndEachMigrationOnceInOrder) {
  auto conn = open(create_database());
  const SetupReport first = prepare_database(conn.get(), bootstrap_sql_files(), kMigrations);
  EXPECT_THAT(first.applied, ElementsAre("0001_items.sql", "0002_item_seed.sql"));
  EXPECT_EQ(scalar(conn.get(), "SELECT count(*) FROM public.items"), "1");
  EXPECT_EQ(
      scalar(conn.get(), "SELECT checksum FROM korvani_meta.schema_migrations WHERE name = '0001_items.sql'"),
      checksum(kMigrations[0].sql));

  // A second start finds everything in place: the platform schema is idempotent and no
  // migration runs twice (the seed's INSERT would fail on its primary key).
  const SetupReport second = prepare_database(conn.get(), bootstrap_sql_files(), kMigrations);
  EXPECT_TRUE(second.applied.empty());

  // A later file is applied on the next start without touching the earlier ones.
  auto more = kMigrations;
  more.push_back({"0003_more.sql", "INSERT INTO public.items VALUES (2, 'second', 5);"});
  EXPECT_THAT(prepare_database(conn.get(), bootstrap_sql_files(), more).applied,
              ElementsAre("0003_more.sql"));
  EXPECT_EQ(scalar(conn.get(), "SELECT count(*) FROM public.items"), "2");
}

TEST(SchemaSetup, PlatformSchemaProvidesApiRolesAndDefaultGrants) {
  auto conn = open(create_database());
  prepare_database(conn.get(), bootstrap_sql_files(), kMigrations);
  for (const char* role : {"anon", "authenticated", "service_role"}) {
    EXPECT_EQ(
        scalar(conn.get(), std::string("SELECT rolcanlogin FROM pg_roles WHERE rolname = '") + role + "'"),
        "f");
    // The service switches to each role per request.
    exec(conn.get(), std::string("SET ROLE ") + role);
    exec(conn.get(), "RESET ROLE");
  }
  EXPECT_EQ(scalar(conn.get(), "SELECT rolbypassrls FROM pg_roles WHERE rolname = 'service_role'"), "t");
  // Tables that migrations create in public are reachable by the API roles (RLS decides rows);
  // the auth tables are not.
  EXPECT_EQ(scalar(conn.get(), "SELECT has_table_privilege('authenticated', 'public.items', 'SELECT')"), "t");
  EXPECT_EQ(scalar(conn.get(), "SELECT has_table_privilege('anon', 'auth.users', 'SELECT')"), "f");
  EXPECT_EQ(
      scalar(conn.get(), "SELECT has_table_privilege('authenticated', 'auth.refresh_tokens', 'SELECT')"),
      "f");
}

// Whatever a later migration creates in public, the anonymous role reaches only what that
// migration grants it by name; the signed-in role gets its usual rights. Holds on a database that
// earlier versions left granting anon everything by default, as hosted Supabase projects do.
TEST(SchemaSetup, LaterTablesAndFunctionsInPublicGiveTheAnonymousRoleNothing) {
  auto conn = open(create_database());
  prepare_database(conn.get(), bootstrap_sql_files(), {});
  exec(conn.get(), "ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT ALL ON TABLES TO anon");
  exec(conn.get(), "ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT ALL ON FUNCTIONS TO anon");

  std::vector<SqlFile> migrations;
  for (const SqlFile& file : load_migrations(KORVANI_CLOUD_MIGRATIONS_DIR)) {
    if (file.name == "0013_default_privileges.sql") migrations.push_back(file);
  }
  ASSERT_EQ(migrations.size(), 1u);
  migrations.push_back({"0099_later.sql",
                        "CREATE TABLE public.later (id int PRIMARY KEY);\n"
                        "CREATE FUNCTION public.later_count() RETURNS bigint LANGUAGE sql AS "
                        "'SELECT count(*) FROM public.later';\n"});
  prepare_database(conn.get(), bootstrap_sql_files(), migrations);
  // A second start runs the platform schema again; it must not bring the old defaults back.
  prepare_database(conn.get(), bootstrap_sql_files(), migrations);

  struct Check {
    const char* sql;
    const char* expected;
  };
  const Check checks[] = {
      {"SELECT has_table_privilege('anon', 'public.later', 'SELECT')", "f"},
      {"SELECT has_table_privilege('anon', 'public.later', 'INSERT')", "f"},
      {"SELECT has_function_privilege('anon', 'public.later_count()', 'EXECUTE')", "f"},
      {"SELECT has_table_privilege('authenticated', 'public.later', 'SELECT')", "t"},
      {"SELECT has_function_privilege('authenticated', 'public.later_count()', 'EXECUTE')", "t"},
      {"SELECT has_function_privilege('service_role', 'public.later_count()', 'EXECUTE')", "t"},
  };
  for (const Check& check : checks) EXPECT_EQ(scalar(conn.get(), check.sql), check.expected) << check.sql;
}

TEST(SchemaSetup, FailingMigrationLeavesNoTraceAndNamesFileAndLine) {
  auto conn = open(create_database());
  auto migrations = kMigrations;
  migrations.push_back({"0003_broken.sql",
                        "CREATE TABLE public.half_done (id int);\n"
                        "INSERT INTO public.items VALUES (7, 'x', 1);\n"
                        "SELECT * FROM public.missing_table;\n"});
  try {
    prepare_database(conn.get(), bootstrap_sql_files(), migrations);
    FAIL() << "the broken migration was accepted";
  } catch (const DbError& e) {
    EXPECT_THAT(e.what(), HasSubstr("migration 0003_broken.sql failed: line 3"));
    EXPECT_THAT(e.what(), HasSubstr("missing_table"));
  }
  EXPECT_THAT(recorded(conn.get()), ElementsAre("0001_items.sql", "0002_item_seed.sql"));
  EXPECT_EQ(scalar(conn.get(), "SELECT to_regclass('public.half_done') IS NULL"), "t");
  EXPECT_EQ(scalar(conn.get(), "SELECT count(*) FROM public.items"), "1");
}

TEST(SchemaSetup, EditedMigrationStopsTheStartUnlessTolerated) {
  auto conn = open(create_database());
  prepare_database(conn.get(), bootstrap_sql_files(), kMigrations);
  auto edited = kMigrations;
  edited[0].sql += "\n-- edited";
  EXPECT_THROW(prepare_database(conn.get(), bootstrap_sql_files(), edited), DbError);
  EXPECT_NO_THROW(prepare_database(conn.get(), bootstrap_sql_files(), edited,
                                   SetupOptions{.tolerate_changed_migrations = true}));
}

TEST(SchemaSetup, ConcurrentStartsApplyEachMigrationExactlyOnce) {
  // Four processes on one database and two more on another database of the same cluster
  // (which create the same cluster-wide roles at the same moment).
  const std::string shared = create_database();
  const std::string other = create_database();
  std::vector<std::string> urls = {shared, shared, shared, shared, other, other};
  std::vector<std::string> errors(urls.size());
  std::vector<std::size_t> applied(urls.size(), 0);
  std::vector<std::thread> starts;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    starts.emplace_back([&, i] {
      try {
        auto conn = open(urls[i]);
        applied[i] = prepare_database(conn.get(), bootstrap_sql_files(), kMigrations).applied.size();
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    });
  }
  for (auto& start : starts) start.join();
  for (const auto& error : errors) EXPECT_EQ(error, "");
  EXPECT_EQ(applied[0] + applied[1] + applied[2] + applied[3], kMigrations.size());
  EXPECT_EQ(applied[4] + applied[5], kMigrations.size());
  auto conn = open(shared);
  EXPECT_THAT(recorded(conn.get()), ElementsAre("0001_items.sql", "0002_item_seed.sql"));
}

TEST(SchemaSetup, LoadsOnlySqlFilesInNameOrder) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("korvani-migrations-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const char* name : {"0010_late.sql", "0002_early.sql", "README.md", "0003_mid.sql"}) {
    std::ofstream(dir / name) << "SELECT 1;";
  }
  std::vector<std::string> names;
  for (const auto& file : load_migrations(dir)) names.push_back(file.name);
  EXPECT_THAT(names, ElementsAre("0002_early.sql", "0003_mid.sql", "0010_late.sql"));
  std::filesystem::remove_all(dir);
  EXPECT_THROW(load_migrations(dir), DbError);
}

}  // namespace
}  // namespace korvani::cloud::db
