// The protocol's own JSON Schema, read from the pinned SDK package and compiled by a strict
// validator. It judges every message the agent writes: the envelope, and the result or params
// against the type that the method gives them, since the envelope alone accepts any result.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import Ajv2020 from "ajv/dist/2020.js";
import addFormats from "ajv-formats";

const require = createRequire(import.meta.url);
const schemaPath = require.resolve("@agentclientprotocol/sdk/schema/v1/schema.json");
const schema = JSON.parse(readFileSync(schemaPath, "utf8"));
const defs = schema.$defs;

// The generator's "x-" members annotate (sides, methods, how its own decoder repairs values);
// they do not constrain. Every other unknown keyword still fails compilation.
function annotationKeywords(node, found = new Set()) {
  if (Array.isArray(node)) node.forEach((item) => annotationKeywords(item, found));
  else if (node && typeof node === "object") {
    for (const [key, value] of Object.entries(node)) {
      if (key.startsWith("x-")) found.add(key);
      annotationKeywords(value, found);
    }
  }
  return found;
}

function buildValidator() {
  // strictTypes is off because the schema states "type" once per allOf branch rather than
  // beside every keyword; that is a style rule for schema authors, not a looser check.
  const ajv = new Ajv2020({
    strict: true,
    strictTypes: false,
    allErrors: true,
    discriminator: true,
  });
  addFormats(ajv);
  for (const [name, most] of [
    ["uint16", 0xffff],
    ["uint32", 0xffffffff],
    ["uint64", Number.MAX_SAFE_INTEGER],
  ]) {
    ajv.addFormat(name, {
      type: "number",
      validate: (n) => Number.isInteger(n) && n >= 0 && n <= most,
    });
  }
  ajv.addVocabulary([...annotationKeywords(schema)]);
  ajv.addSchema(schema, "acp");
  return ajv;
}

const ajv = buildValidator();
const agentBranch = schema.anyOf.findIndex((branch) => branch.title === "Agent");
const agentMessage = ajv.getSchema(`acp#/anyOf/${agentBranch}`);

// The type of what a side sends for a method: the agent's answer ("...Response", x-side
// "agent") or the params of a message the client handles (x-side "client").
function definitionFor(method, { answer }) {
  const name = Object.keys(defs).find(
    (key) =>
      defs[key]["x-method"] === method &&
      defs[key]["x-side"] === (answer ? "agent" : "client") &&
      key.endsWith("Response") === answer,
  );
  return name && ajv.getSchema(`acp#/$defs/${name}`);
}

function describe(validate, where) {
  return (validate.errors ?? []).map((error) => {
    const detail =
      error.params && Object.keys(error.params).length ? ` ${JSON.stringify(error.params)}` : "";
    return `${where} at ${error.instancePath || "/"}: ${error.message}${detail}`;
  });
}

function check(validate, value, where) {
  return validate(value) ? [] : describe(validate, where);
}

// Problems with one message the agent wrote; `methodOf(id)` names the request a response answers.
// An empty list means the schema accepts it.
export function agentMessageProblems(message, methodOf) {
  const problems = check(agentMessage, message, "message");
  if (problems.length > 0 || typeof message !== "object" || message === null) return problems;
  if ("result" in message) {
    const method = methodOf(message.id);
    const validate = method && definitionFor(method, { answer: true });
    if (!validate)
      return [`a result for no request of a known method (id ${JSON.stringify(message.id)})`];
    return check(validate, message.result, `result of ${method}`);
  }
  if ("method" in message) {
    const validate = definitionFor(message.method, { answer: false });
    if (!validate) return [`${message.method} is no method a client handles`];
    return check(validate, message.params, `params of ${message.method}`);
  }
  return problems;
}
