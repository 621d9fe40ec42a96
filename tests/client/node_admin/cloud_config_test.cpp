#include "client/node_admin/config/depot.hpp"
#include "util/scratch_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace yvo::config {
namespace YVO_FILE_ID {

using cloud_config = depot::rocksdb_config::cloud_config;

// Sets or clears the AWS credential variables for one test and restores them.
class aws_environment
{
  public:
    explicit aws_environment(bool set)
    {
        for (const char * name : names) {
            const char * value = std::getenv(name);
            saved_.emplace_back(value ? std::optional<std::string>{value} : std::nullopt);
            if (set)
                ::setenv(name, "x", 1);
            else
                ::unsetenv(name);
        }
    }
    ~aws_environment()
    {
        for (std::size_t i = 0; i < std::size(names); ++i) {
            if (saved_[i])
                ::setenv(names[i], saved_[i]->c_str(), 1);
            else
                ::unsetenv(names[i]);
        }
    }

  private:
    static constexpr const char * names[] = {"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY"};
    std::vector<std::optional<std::string>> saved_;
};

cloud_config aws_with_region()
{
    cloud_config cloud;
    cloud.provider = "aws";
    cloud.bucket.region = "eu-west-1";
    return cloud;
}

TEST(cloud_config, provider_none_is_valid_whatever_else_is_set)
{
    cloud_config cloud;
    cloud.aws.clients_count = 0;
    cloud.ssl_ca_certificate = "/no/such/file";
    EXPECT_EQ(cloud.validate(), "");
}

TEST(cloud_config, aws_limits_with_environment_credentials)
{
    const aws_environment credentials{true};
    EXPECT_TRUE(cloud_config::aws_config{}.is_env_vars_auth());
    EXPECT_EQ(aws_with_region().validate(), "");

    auto cloud = aws_with_region();
    cloud.aws.transfer_manager_buffer_size = 8388607;
    EXPECT_EQ(cloud.validate(), "aws.transfer_manager_buffer_size must be at least 8MiB");
    cloud = aws_with_region();
    cloud.aws.transfer_manager_threads = 0;
    EXPECT_EQ(cloud.validate(), "aws.transfer_manager_threads must be between 1 and 128");
    cloud.aws.transfer_manager_threads = 129;
    EXPECT_EQ(cloud.validate(), "aws.transfer_manager_threads must be between 1 and 128");
    cloud = aws_with_region();
    cloud.aws.clients_count = 129;
    EXPECT_EQ(cloud.validate(), "aws.clients_count must be between 1 and 128");
}

TEST(cloud_config, aws_credentials_without_environment)
{
    const aws_environment none{false};
    cloud_config::aws_config aws;
    EXPECT_FALSE(aws.is_env_vars_auth());
    EXPECT_EQ(aws.validate(), ""); // instance authentication by default

    aws.config_file = "/etc/aws";
    aws.access_key_id = "key";
    EXPECT_EQ(aws.validate(), "When providing credentials using aws.config_file, aws.access_key_id and "
                              "aws.secret_key must be empty");

    aws = {};
    aws.use_instance_auth = false;
    aws.access_key_id = "key";
    EXPECT_EQ(aws.validate(),
              "When not using instance authentication, please provide AWS credentials by either "
              "providing an AWS environment variables or aws.config_file or both aws.access_key_id "
              "and aws.secret_key");
    aws.secret_key = "secret";
    EXPECT_EQ(aws.validate(), "");
}

TEST(cloud_config, endpoint_or_region_is_required_for_every_provider)
{
    const aws_environment credentials{true};
    for (const char * provider : {"aws", "google"}) {
        cloud_config cloud;
        cloud.provider = provider;
        EXPECT_EQ(
            cloud.validate(),
            "cloud provider 'aws' requires either aws.endpoint_override or bucket.region to be specified");
        cloud.aws.endpoint_override = "http://127.0.0.1:9000";
        EXPECT_EQ(cloud.validate(), "");
    }
}

using cloud_certificate_test = testing::scratch_folder;

TEST_F(cloud_certificate_test, certificate_file_must_exist_and_open)
{
    cloud_config cloud;
    cloud.provider = "azure";
    cloud.bucket.region = "r";
    cloud.ssl_ca_certificate = folder_ / "missing.pem";
    EXPECT_EQ(cloud.validate(),
              "ssl ca certificate file '\"" + cloud.ssl_ca_certificate.string() + "\"' not found");

    cloud.ssl_ca_certificate = folder_;
    EXPECT_EQ(cloud.validate(), "ssl ca certificate file '\"" + folder_.string() + "\"' not found");

    cloud.ssl_ca_certificate = write("ca.pem", "certificate");
    EXPECT_EQ(cloud.validate(), "");

    cloud.ssl_verify = false;
    cloud.ssl_ca_certificate = folder_ / "missing.pem";
    EXPECT_EQ(cloud.validate(), "");
}

} // namespace YVO_FILE_ID
} // namespace yvo::config
