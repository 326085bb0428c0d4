// Checks release files against their published schemas.
//   node tests/release/validate.mjs sbom FILE.cdx.json...   CycloneDX 1.6, strict; package URLs
//                                                           and licence expressions parse
//   node tests/release/validate.mjs winget DIR              the version, installer and
//                                                           defaultLocale manifests in DIR
// Prints each file's verdict; exits 1 when any file fails.
import { readFileSync, readdirSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Spec, Validation } from '@cyclonedx/cyclonedx-library';
import { PackageURL } from 'packageurl-js';
import Ajv from 'ajv';
import addFormats from 'ajv-formats';
import { parse } from 'yaml';
import parseSpdx from 'spdx-expression-parse';

const here = dirname(fileURLToPath(import.meta.url));
const wingetSchemas = join(here, '../../packaging/winget/schema-1.10.0');
let failed = false;
const verdict = (file, problems) => {
  if (problems.length) {
    failed = true;
    console.log(`${file}: FAILS\n  ${problems.join('\n  ')}`);
  } else {
    console.log(`${file}: valid`);
  }
};

async function sbom(files) {
  const validator = new Validation.JsonStrictValidator(Spec.Version.v1dot6);
  for (const file of files) {
    const text = readFileSync(file, 'utf8');
    const problems = [];
    const errors = await validator.validate(text);
    if (errors !== null) problems.push(...errors.map((e) => `${e.instancePath} ${e.message}`));
    // The schema takes any string for these two.
    const walk = (components) => {
      for (const c of components ?? []) {
        try {
          PackageURL.fromString(c.purl);
        } catch (e) {
          problems.push(`${c.name}: package URL ${c.purl}: ${e.message}`);
        }
        for (const { expression } of c.licenses ?? []) {
          try {
            if (expression !== undefined) parseSpdx(expression);
          } catch (e) {
            problems.push(`${c.name}: licence ${expression}: ${e.message}`);
          }
        }
        walk(c.components);
      }
    };
    const bom = JSON.parse(text);
    walk([bom.metadata?.component, ...(bom.components ?? [])].filter(Boolean));
    verdict(file, problems);
  }
}

function winget(folder) {
  const ajv = new Ajv({ strict: false, allErrors: true });
  addFormats(ajv);
  // The schemas' own format for return codes; their minimum and maximum give its range.
  ajv.addFormat('long', { type: 'number', validate: Number.isInteger });
  const manifests = readdirSync(folder).filter((f) => f.endsWith('.yaml'));
  const byType = {};
  for (const file of manifests) {
    const manifest = parse(readFileSync(join(folder, file), 'utf8'));
    byType[manifest?.ManifestType] = file;
    const schemaFile = {
      version: 'manifest.version.1.10.0.json',
      installer: 'manifest.installer.1.10.0.json',
      defaultLocale: 'manifest.defaultLocale.1.10.0.json',
    }[manifest?.ManifestType];
    const problems = [];
    if (!schemaFile) {
      problems.push(`manifest type ${manifest?.ManifestType} is not version, installer or defaultLocale`);
    } else {
      const validate = ajv.getSchema(schemaFile) ??
        (ajv.addSchema(JSON.parse(readFileSync(join(wingetSchemas, schemaFile), 'utf8')), schemaFile),
        ajv.getSchema(schemaFile));
      if (!validate(manifest)) problems.push(...validate.errors.map((e) => `${e.instancePath} ${e.message}`));
      if (manifest.ManifestVersion !== '1.10.0') problems.push(`ManifestVersion is ${manifest.ManifestVersion}`);
    }
    verdict(join(folder, file), problems);
  }
  const missing = ['version', 'installer', 'defaultLocale'].filter((t) => !byType[t]);
  if (missing.length || manifests.length !== 3) verdict(folder, [`manifests: ${manifests.join(' ')}; missing: ${missing.join(' ')}`]);
}

const [kind, ...args] = process.argv.slice(2);
if (kind === 'sbom' && args.length) await sbom(args);
else if (kind === 'winget' && args.length === 1) winget(args[0]);
else {
  console.error('usage: node tests/release/validate.mjs sbom FILE... | winget DIR');
  process.exit(2);
}
process.exit(failed ? 1 : 0);
