import type { FormEvent } from "react";
import type { ChurchProfile } from "../../shared/records";

// The church's profile, then the first user.
export type SetupData = ChurchProfile & {
  fullName: string;
  username: string;
  password: string;
  confirmPassword: string;
};

export function initialSetupData(): SetupData {
  return {
    churchName: "",
    address: "",
    city: "",
    state: "",
    zipCode: "",
    phone: "",
    email: "",
    defaultLanguage: "English",
    dateFormat: "Auto",
    logoPath: "",
    fullName: "",
    username: "",
    password: "",
    confirmPassword: "",
  };
}

// The client-side checks before `create_initial_setup`, in order; the first
// failing one's message, or "" when all pass. The messages are English in
// both languages. Lengths count UTF-16 code units of the untrimmed password.
export function setupCheck(data: SetupData): string {
  if (data.churchName.trim() === "" || data.address.trim() === "") return "Church name and address are required.";
  if (data.city.trim() === "" || data.state.trim() === "" || data.zipCode.trim() === "") {
    return "City, state, and ZIP code are required.";
  }
  if (data.fullName.trim() === "" || data.username.trim() === "") return "Full name and username are required.";
  if (data.password.length < 8) return "Password must be at least 8 characters.";
  if (data.password !== data.confirmPassword) return "Passwords do not match.";
  return "";
}

const TEXTS = {
  English: {
    firstLaunch: "First launch",
    title: "Set up Vestrel",
    intro:
      "Enter the basic church information and create the first treasurer account. This is now saved in local SQLite.",
    churchInformation: "Church information",
    churchName: "Church name *",
    churchNamePlaceholder: "Demo Church",
    address: "Address *",
    addressPlaceholder: "123 Main Street",
    city: "City *",
    state: "State *",
    zipCode: "ZIP code *",
    phone: "Phone",
    email: "Email",
    defaultLanguage: "Default language",
    dateFormat: "Date format",
    autoDateFormat: "Automatic by language",
    monthDayYear: "Month/Day/Year",
    dayMonthYear: "Day/Month/Year",
    yearMonthDay: "Year-Month-Day",
    english: "English",
    spanish: "Spanish",
    firstUser: "First user",
    fullName: "Full name *",
    username: "Username *",
    password: "Password *",
    confirmPassword: "Confirm password *",
    createAndContinue: "Create and continue",
  },
  Spanish: {
    firstLaunch: "Primer inicio",
    title: "Configurar Vestrel",
    intro:
      "Escribe la información básica de la iglesia y crea la primera cuenta del tesorero. Estos datos se guardarán localmente en SQLite.",
    churchInformation: "Información de la iglesia",
    churchName: "Nombre de la iglesia *",
    churchNamePlaceholder: "Iglesia de ejemplo",
    address: "Dirección *",
    addressPlaceholder: "123 Calle Principal",
    city: "Ciudad *",
    state: "Estado *",
    zipCode: "Código postal *",
    phone: "Teléfono",
    email: "Correo electrónico",
    defaultLanguage: "Idioma predeterminado",
    dateFormat: "Formato de fecha",
    autoDateFormat: "Automático según idioma",
    monthDayYear: "Mes/Día/Año",
    dayMonthYear: "Día/Mes/Año",
    yearMonthDay: "Año-Mes-Día",
    english: "Inglés",
    spanish: "Español",
    firstUser: "Primer usuario",
    fullName: "Nombre completo *",
    username: "Usuario *",
    password: "Contraseña *",
    confirmPassword: "Confirmar contraseña *",
    createAndContinue: "Crear y continuar",
  },
};

export type SetupScreenProps = {
  setupData: SetupData;
  setupError: string;
  onFieldChange: (field: keyof SetupData, value: string) => void;
  onSubmit: () => void;
};

export function SetupScreen({ setupData, setupError, onFieldChange, onSubmit }: SetupScreenProps) {
  const t = setupData.defaultLanguage === "Spanish" ? TEXTS.Spanish : TEXTS.English;
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSubmit();
  };
  const text = (field: keyof SetupData, label: string, options: { type?: string; placeholder?: string; className?: string; autoComplete?: string } = {}) => (
    <label className={options.className}>
      {label}
      <input
        type={options.type ?? "text"}
        name={field}
        value={setupData[field]}
        placeholder={options.placeholder}
        autoComplete={options.autoComplete}
        onChange={(event) => onFieldChange(field, event.target.value)}
      />
    </label>
  );
  return (
    <main className="auth-page">
      <section className="auth-card setup-card">
        <div className="auth-intro">
          <div className="brand-mark">✦</div>
          <p className="eyebrow">{t.firstLaunch}</p>
          <h1>{t.title}</h1>
          <p>{t.intro}</p>
        </div>
        <form className="form-grid" onSubmit={submit}>
          <fieldset>
            <legend>{t.churchInformation}</legend>
            {text("churchName", t.churchName, { placeholder: t.churchNamePlaceholder })}
            {text("address", t.address, { placeholder: t.addressPlaceholder, className: "span-2" })}
            {text("city", t.city)}
            {text("state", t.state)}
            {text("zipCode", t.zipCode)}
            {text("phone", t.phone)}
            {text("email", t.email, { type: "email" })}
            <label>
              {t.defaultLanguage}
              <select
                name="defaultLanguage"
                value={setupData.defaultLanguage}
                onChange={(event) => onFieldChange("defaultLanguage", event.target.value)}
              >
                <option value="English">{t.english}</option>
                <option value="Spanish">{t.spanish}</option>
              </select>
            </label>
            <label>
              {t.dateFormat}
              <select
                name="dateFormat"
                value={setupData.dateFormat}
                onChange={(event) => onFieldChange("dateFormat", event.target.value)}
              >
                <option value="Auto">{t.autoDateFormat}</option>
                <option value="MM/DD/YYYY">{t.monthDayYear}</option>
                <option value="DD/MM/YYYY">{t.dayMonthYear}</option>
                <option value="YYYY-MM-DD">{t.yearMonthDay}</option>
              </select>
            </label>
          </fieldset>
          <fieldset>
            <legend>{t.firstUser}</legend>
            {text("fullName", t.fullName)}
            {text("username", t.username, { autoComplete: "username" })}
            {text("password", t.password, { type: "password", autoComplete: "new-password" })}
            {text("confirmPassword", t.confirmPassword, { type: "password", autoComplete: "new-password" })}
          </fieldset>
          {setupError && <p className="error-message" role="alert">{setupError}</p>}
          <div className="form-actions">
            <button type="submit" className="primary">
              {t.createAndContinue}
            </button>
          </div>
        </form>
      </section>
    </main>
  );
}
