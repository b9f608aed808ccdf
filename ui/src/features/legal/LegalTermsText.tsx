// The terms text lives in shared/ because the Help page shows it too.
export { LegalTermsText } from "../../shared/legal/LegalTermsText";
