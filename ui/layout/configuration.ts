import { readdirSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import ts from "typescript";
import { DevEnvironment, type Plugin, type ResolvedConfig, resolveConfig } from "vite";
import { createVitest, type Vitest } from "vitest/node";
import { firstLine, type Reference } from "./common";
import { scriptReferences } from "./scripts";

// The layout test does not repeat what Vite, Vitest and TypeScript do to a
// name: it asks them, under the project's own configuration, loaded by each
// tool itself (so that any form in which a configuration is written is read
// as the tool reads it).

// A bundler as it loads the project's modules: Vite as the build runs it,
// and Vitest as it runs the tests (in node, as the project's tests run). Each
// resolves a module's name through the plugin container of its environment
// (aliases, package.json's `imports`, `exports`, `browser` and entry fields,
// plugins that resolve names) and an address (a stylesheet's, a picture's)
// through the resolvers its stylesheet plugin uses. `plugins` holds only the
// configuration's own plugins (not the tool's), which may load a file as
// other code or change it before the tool reads what it names.
export type Bundler = {
  tool: "Vite" | "Vitest";
  setBy: string | undefined;
  environment: DevEnvironment;
  addresses: ((name: string, importer: string) => Promise<string | undefined>)[];
  plugins: DevEnvironment;
};

// TypeScript under one of the project's tsconfigs: its options (`paths`,
// `baseUrl`, `rootDirs`, a package's `types` and `typesVersions`, and the
// rest), and the caches its resolution keeps.
export type TypeScriptView = {
  setBy: string;
  options: ts.CompilerOptions;
  modules: ts.ModuleResolutionCache;
  types: ts.TypeReferenceDirectiveResolutionCache;
};

// What the project's configuration does to names: the tools that resolve
// them, what every script with JSX loads besides what it names itself (its
// JSX runtime, and what esbuild puts before it), what every script loads
// (what esbuild puts before or after it), the public folders whose files
// the page reaches from "/", and what the layout test cannot follow, each
// with why.
export type Configuration = {
  bundlers: Bundler[];
  typescript: TypeScriptView[];
  jsxReferences: Reference[];
  scriptReferences: Reference[];
  publicDirs: string[];
  unreadable: string[];
  close: () => Promise<void>;
};

export async function readConfiguration(project: string): Promise<Configuration> {
  let vitest: Vitest | undefined;
  const configuration: Configuration = {
    bundlers: [],
    typescript: [],
    jsxReferences: [],
    scriptReferences: [],
    publicDirs: [],
    unreadable: [],
    close: async () => vitest?.close(),
  };
  typeScriptConfiguration(project, configuration);
  const bundler = async (tool: Bundler["tool"], load: () => Promise<DevEnvironment>) => {
    try {
      const environment = await load();
      const config = environment.getTopLevelConfig();
      const found: Bundler = {
        tool,
        setBy: config.configFile && relative(project, config.configFile),
        environment,
        addresses: addressResolvers(config),
        plugins: await ownPlugins(tool, config),
      };
      configuration.bundlers.push(found);
      bundlerConfiguration(found, configuration);
    } catch (error) {
      configuration.unreadable.push(`${configFileOf(project, tool) ?? "the configuration"}: ${tool} cannot load it (${firstLine(error)}), so what it does to names cannot be checked`);
    }
  };
  // The build: the configuration that `vite build` loads, and the plugins
  // of its client, in an environment of their own. (Nothing of the build is
  // run but its resolution, so its environment needs no closing.)
  await bundler("Vite", async () => {
    const environment = new DevEnvironment("client", await resolveConfig({ root: project, logLevel: "silent" }, "build"), { hot: false });
    await environment.init();
    return environment;
  });
  // The tests: the configuration that `vitest run` loads, and its server's
  // environment for code run in node.
  await bundler("Vitest", async () => {
    vitest = await createVitest("test", { root: project, watch: false }, quietServer);
    return vitest.vite.environments.ssr;
  });
  for (const name of readdirSync(project).filter((name) => /^(postcss\.config\.[cm]?[jt]s|\.postcssrc(\.\w+)?)$/.test(name)))
    configuration.unreadable.push(
      `${name}: the layout test does not read PostCSS's configuration, whose plugins may lead a stylesheet's names anywhere, so where they lead cannot be checked`,
    );
  return configuration;
}

// A tool's server, run for its resolution alone: no watcher, no socket, no
// logging, no pre-bundling of packages.
const quietServer = { logLevel: "silent", server: { middlewareMode: true, watch: null, ws: false } } as const;

// The configuration file a tool would load, for a message when it cannot.
const configFileOf = (project: string, tool: Bundler["tool"]) =>
  readdirSync(project)
    .filter((name) => new RegExp(`^${tool === "Vitest" ? "vite(st)?" : "vite"}\\.config\\.[cm]?[jt]s$`).test(name))
    .sort((a, b) => Number(b.startsWith("vitest")) - Number(a.startsWith("vitest")))[0];

// The resolvers of Vite's stylesheet plugin: one for `url(…)` and one for
// `@import`, each with the options that plugin gives it.
const addressResolvers = (config: ResolvedConfig) => [
  config.createResolver({ preferRelative: true, tryIndex: false, extensions: [] }),
  config.createResolver({
    extensions: [".css"],
    mainFields: ["style"],
    conditions: ["style", "development|production"],
    tryIndex: false,
    preferRelative: true,
  }),
];

// The names of the plugins that a tool has of its own, for the command it
// runs: those of a project without any configuration file.
const toolPlugins = new Map<string, Promise<Set<string>>>();
function toolPluginNames(tool: Bundler["tool"], root: string): Promise<Set<string>> {
  let known = toolPlugins.get(tool);
  if (!known) {
    known = (async () => {
      if (tool === "Vite") return new Set((await resolveConfig({ root, configFile: false, logLevel: "silent" }, "build")).plugins.map(({ name }) => name));
      const bare = await createVitest("test", { root, watch: false, config: false }, quietServer);
      const names = new Set(bare.vite.config.plugins.map(({ name }) => name));
      await bare.close();
      return names;
    })();
    toolPlugins.set(tool, known);
  }
  return known;
}

// The configuration's own plugins alone, in an environment of their own, so
// that a file can be loaded and changed by them as the tool would (Vite's
// and Vitest's own plugins change what a file names only in the forms the
// layout test reads itself).
async function ownPlugins(tool: Bundler["tool"], config: ResolvedConfig): Promise<DevEnvironment> {
  const known = await toolPluginNames(tool, config.root);
  const plugins: readonly Plugin[] = config.plugins.filter(({ name }) => !known.has(name));
  const environment = new DevEnvironment("client", { ...config, plugins }, { hot: false });
  await environment.init();
  return environment;
}

const jsxRuntime = (text: string, setBy: string | undefined): Reference => ({
  how: "module",
  text,
  by: `by the JSX runtime of ${setBy ?? "the configuration"}`,
});

// What the bundler's resolved configuration adds to what a file names:
// esbuild's `jsxImportSource` (set by esbuild's options or by the React
// plugin's), the JSX runtime of every script with JSX, and its `jsxInject`,
// code put in front of every such script; its `banner` and `footer`, code
// put before and after every script it changes, judged in every script;
// the public folder; and a plugin that resolves dynamic imports (which only
// the build asks) or a PostCSS configuration, which the layout test cannot
// follow.
function bundlerConfiguration({ setBy, environment }: Bundler, configuration: Configuration) {
  const config = environment.getTopLevelConfig();
  const where = setBy ?? "the configuration";
  const { jsxReferences, scriptReferences: everyScript, publicDirs, unreadable } = configuration;
  // Both bundlers may load the same file, which is then said once.
  const say = (why: string) => unreadable.includes(why) || unreadable.push(why);
  const esbuild = config.esbuild || {};
  const readCode = (code: unknown, to: Reference[], what: string) => {
    if (typeof code === "string")
      to.push(...scriptReferences(config.configFile ?? join(config.root, "configuration.ts"), code, noContext).map((reference) => ({ ...reference, by: `by the code that ${where} puts ${what}` })));
  };
  if (typeof esbuild.jsxImportSource === "string") jsxReferences.push(jsxRuntime(esbuild.jsxImportSource, setBy));
  readCode(esbuild.jsxInject, jsxReferences, "before JSX");
  readCode(esbuild.banner, everyScript, "before every script");
  readCode(esbuild.footer, everyScript, "after every script");
  if (config.publicDir && !publicDirs.includes(config.publicDir)) publicDirs.push(config.publicDir);
  for (const plugin of config.plugins)
    if ("resolveDynamicImport" in plugin && plugin.resolveDynamicImport)
      say(`${where}: the plugin "${plugin.name}" resolves dynamic imports itself, which the layout test cannot follow, so where they lead cannot be checked`);
  const { postcss } = config.css;
  if (typeof postcss === "string" || (postcss && postcss.plugins?.length))
    say(`${where}: its PostCSS plugins may lead a stylesheet's names anywhere, so where they lead cannot be checked`);
}

const noContext = { jsxReferences: [], scriptReferences: [] };

// tsconfig.json and each configuration it names under `references`, at any
// depth, each with what it `extends`, parsed by TypeScript; and the JSX
// runtime each sets (`jsxImportSource`), which the bundler takes too.
function typeScriptConfiguration(project: string, { typescript, jsxReferences, unreadable }: Configuration) {
  const seen = new Set<string>();
  const read = (file: string) => {
    if (seen.has(file)) return;
    seen.add(file);
    const setBy = relative(project, file);
    const { config, error } = ts.readConfigFile(file, ts.sys.readFile);
    // Which files it includes is no matter here, so none are looked for, and
    // TypeScript's complaint that none were found is none either.
    const parsed = error ? undefined : ts.parseJsonConfigFileContent(config, { ...ts.sys, readDirectory: () => [] }, dirname(file), undefined, file);
    const errors = error ? [error] : (parsed?.errors ?? []).filter(({ code }) => code !== 18003);
    if (!parsed || errors.length) {
      const why = errors.map(({ messageText }) => ts.flattenDiagnosticMessageText(messageText, " ")).join(" ");
      unreadable.push(`${setBy}: ${why}; so its aliases, if any, cannot be followed`);
      return;
    }
    const { options } = parsed;
    const canonical = (name: string) => (ts.sys.useCaseSensitiveFileNames ? name : name.toLowerCase());
    const modules = ts.createModuleResolutionCache(dirname(file), canonical, options);
    const types = ts.createTypeReferenceDirectiveResolutionCache(dirname(file), canonical, options, modules.getPackageJsonInfoCache());
    typescript.push({ setBy, options, modules, types });
    if (options.jsxImportSource !== undefined) jsxReferences.push(jsxRuntime(options.jsxImportSource, setBy));
    for (const reference of parsed.projectReferences ?? []) read(ts.resolveProjectReferencePath(reference));
  };
  const file = join(project, "tsconfig.json");
  if (ts.sys.fileExists(file)) read(file);
}
