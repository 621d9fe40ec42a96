{
    "username": "a",
    "secret_key": "ogDrMVWITEnaOFED2cxWoiQa1oPLnI0mnk4AQgQ9uZ0="
}