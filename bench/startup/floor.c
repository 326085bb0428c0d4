/* The floor for start-up: read one line, print the fixed initialize answer, exit. */
#include <stdio.h>

int main(void) {
  char line[4096];
  if (!fgets(line, sizeof line, stdin)) return 0;
  fputs("{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"agentCapabilities\":{\"loadSession\":false,"
        "\"promptCapabilities\":{\"audio\":false,\"embeddedContext\":true,\"image\":false}},"
        "\"agentInfo\":{\"name\":\"ostrel-acp\",\"title\":\"Ostrel\",\"version\":\"" OSTREL_VERSION "\"},"
        "\"authMethods\":[],\"protocolVersion\":1}}\n",
        stdout);
  fflush(stdout);
  return 0;
}
