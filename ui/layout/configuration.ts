import { readdirSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import ts from "typescript";
import { type Alias, BuildEnvironment, createBuilder, DevEnvironment, type Plugin, type ResolvedConfig, resolveConfig } from "vite";
import { createVitest, type Vitest } from "vitest/node";
import { firstLine, type Reference } from "./common";
import { scriptReferences } from "./scripts";

// The layout test does not repeat what Vite, Vitest and TypeScript do to a
// name: it asks them, under the project's own configuration, loaded by each
// tool itself (so that any form in which a configuration is written is read
// as the tool reads it).

// A bundler as it loads the project's modules: Vite as the build runs it
// (each environment that `vite build` builds, and the bundle of a worker,
// which Vite makes apart from the page's), and Vitest as it runs the tests
// (in node, as the project's tests run). Each resolves a module's name
// through the plugins of its environment (aliases, package.json's `imports`,
// `exports`, `browser` and entry fields, plugins that resolve names), with
// the environment's `this.environment`, and an address (a stylesheet's, a
// picture's) through the resolvers its stylesheet plugin uses. `plugins`
// holds only the configuration's own plugins (not the tool's), which may
// load a file as other code or change it before the tool reads what it
// names. `id` is how the messages name it.
export type Bundler = {
  tool: "Vite" | "Vitest";
  id: string;
  setBy: string | undefined;
  config: ResolvedConfig;
  alias: Alias[];
  resolver: Container;
  addresses: ((name: string, importer: string) => Promise<string | undefined>)[];
  plugins: Container;
};

// What runs an environment's plugins: the hooks in their order, each with
// the plugin context that the environment gives.
type Container = DevEnvironment["pluginContainer"];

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
// them (`workers` for the files that a worker's bundle takes in, besides
// the others), what every script with JSX loads besides what it names
// itself (its JSX runtime, and what esbuild puts before it), what every
// script loads (what esbuild puts before or after it), the public folders
// whose files the page reaches from "/", and what the layout test cannot
// follow, each with why.
export type Configuration = {
  bundlers: Bundler[];
  workers: Bundler[];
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
    workers: [],
    typescript: [],
    jsxReferences: [],
    scriptReferences: [],
    publicDirs: [],
    unreadable: [],
    close: async () => vitest?.close(),
  };
  typeScriptConfiguration(project, configuration);
  const cannotLoad = (tool: Bundler["tool"], error: unknown, what = "it") =>
    configuration.unreadable.push(
      `${configFileOf(project, tool) ?? "the configuration"}: ${tool} cannot load ${what} (${firstLine(error)}), so what it does to names cannot be checked`,
    );
  const setBy = (config: ResolvedConfig) => config.configFile && relative(project, config.configFile);
  // The build: the environments that `vite build` makes (the client's, or
  // every one of the configuration's when it builds the whole app), each
  // with its own configuration, and for each the environment in which Vite
  // bundles a worker, with the plugins of `worker.plugins` and none of the
  // page's. Nothing of the build is run but its plugins' resolution and
  // changes, so nothing of it needs closing (closing would run the hooks
  // that end a build).
  try {
    const builder = await createBuilder({ root: project, logLevel: "silent" }, null);
    for (const environment of Object.values(builder.environments)) {
      const config = environment.getTopLevelConfig();
      const named = environment.name === "client" ? "" : ` ${environment.name}`;
      const found: Bundler = {
        tool: "Vite",
        id: named ? `Vite's${named} build` : "Vite",
        setBy: setBy(config),
        config,
        alias: environment.config.resolve.alias,
        resolver: await buildContainer(environment),
        addresses: addressResolvers(config),
        plugins: await buildContainer(await ownBuildPlugins(environment.name, config)),
      };
      configuration.bundlers.push(found);
      bundlerConfiguration(found, configuration);
      try {
        const workerConfig = await config.worker.plugins([]);
        const worker = new BuildEnvironment("client", workerConfig);
        await worker.init();
        const bundle: Bundler = {
          ...found,
          id: `Vite's${named} worker bundle`,
          config: workerConfig,
          alias: worker.config.resolve.alias,
          resolver: await buildContainer(worker),
          plugins: await buildContainer(await ownBuildPlugins("client", workerConfig)),
        };
        configuration.workers.push(bundle);
        bundlerConfiguration(bundle, configuration);
      } catch (error) {
        cannotLoad("Vite", error, "its workers' plugins");
      }
    }
  } catch (error) {
    cannotLoad("Vite", error);
  }
  // The tests: the configuration that `vitest run` loads, and its server's
  // environment for code run in node.
  try {
    vitest = await createVitest("test", { root: project, watch: false }, quietServer);
    const environment = vitest.vite.environments.ssr;
    const config = environment.getTopLevelConfig();
    const found: Bundler = {
      tool: "Vitest",
      id: "Vitest",
      setBy: setBy(config),
      config,
      alias: environment.config.resolve.alias,
      resolver: environment.pluginContainer,
      addresses: addressResolvers(config),
      plugins: (await ownDevPlugins(config)).pluginContainer,
    };
    configuration.bundlers.push(found);
    bundlerConfiguration(found, configuration);
  } catch (error) {
    cannotLoad("Vitest", error);
  }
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
// runs: those of a project without any configuration file (for Vite's
// build, those of its workers' bundles too).
const toolPlugins = new Map<string, Promise<Set<string>>>();
function toolPluginNames(tool: Bundler["tool"], root: string): Promise<Set<string>> {
  let known = toolPlugins.get(tool);
  if (!known) {
    known = (async () => {
      if (tool === "Vite") {
        const bare = await resolveConfig({ root, configFile: false, logLevel: "silent" }, "build");
        return new Set([...bare.plugins, ...(await bare.worker.plugins([])).plugins].map(({ name }) => name));
      }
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
// layout test reads itself): for Vite, in a build environment of the name
// the build gives it.
async function ownPlugins(tool: Bundler["tool"], config: ResolvedConfig): Promise<ResolvedConfig> {
  const known = await toolPluginNames(tool, config.root);
  const plugins: readonly Plugin[] = config.plugins.filter(({ name }) => !known.has(name));
  return { ...config, plugins };
}

async function ownBuildPlugins(name: string, config: ResolvedConfig): Promise<BuildEnvironment> {
  const environment = new BuildEnvironment(name, await ownPlugins("Vite", config));
  await environment.init();
  return environment;
}

async function ownDevPlugins(config: ResolvedConfig): Promise<DevEnvironment> {
  const environment = new DevEnvironment("client", await ownPlugins("Vitest", config), { hot: false });
  await environment.init();
  return environment;
}

// Vite makes a plugin container for its dev environments only: the build
// hands an environment's plugins to Rollup, each hook called with the
// environment as `this.environment`. The same container, made for a build
// environment, calls the hooks in the same order and with that context, so
// a plugin sees the build's environment (its mode "build", its name and
// configuration) as it would under `vite build`. Its class is taken from a
// dev environment without plugins, since Vite does not export it.
type ContainerClass = new (environment: BuildEnvironment, plugins: readonly Plugin[], watcher?: undefined, autoStart?: boolean) => Container;
let containerClass: Promise<ContainerClass> | undefined;
async function buildContainer(environment: BuildEnvironment): Promise<Container> {
  containerClass ??= (async () => {
    const bare = new DevEnvironment("client", { ...environment.getTopLevelConfig(), plugins: [] }, { hot: false });
    await bare.init();
    return bare.pluginContainer.constructor as ContainerClass;
  })();
  const container = new (await containerClass)(environment, environment.plugins);
  await container.resolveRollupOptions();
  return container;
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
function bundlerConfiguration({ setBy, config }: Bundler, configuration: Configuration) {
  const where = setBy ?? "the configuration";
  const { jsxReferences, scriptReferences: everyScript, publicDirs, unreadable } = configuration;
  // The bundlers (the build's environments, a worker's bundle, the tests)
  // may load the same file, which then gives its names once.
  const say = (why: string) => unreadable.includes(why) || unreadable.push(why);
  const add = (to: Reference[], ...found: Reference[]) => {
    for (const reference of found) if (!to.some((known) => JSON.stringify(known) === JSON.stringify(reference))) to.push(reference);
  };
  const esbuild = config.esbuild || {};
  const readCode = (code: unknown, to: Reference[], what: string) => {
    if (typeof code === "string")
      add(
        to,
        ...scriptReferences(config.configFile ?? join(config.root, "configuration.ts"), code, noContext).map((reference) => ({
          ...reference,
          by: `by the code that ${where} puts ${what}`,
        })),
      );
  };
  if (typeof esbuild.jsxImportSource === "string") add(jsxReferences, jsxRuntime(esbuild.jsxImportSource, setBy));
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
